// Volume mount and unmount events. The kernel marks /proc/self/mountinfo with POLLPRI whenever
// the process's mount table changes; the watcher then reads the volumes afresh (the File
// Manager's volumes, by reference number) and reports each volume that came and each that went.
// Reports arrive on GLib's default main context, which Qt's event loop dispatches.
#pragma once

#include <CoreServices/Files.h>

#include <glib.h>

#include <functional>
#include <set>

namespace volumeevents {

class MountWatcher {
public:
    using Handler = std::function<void(FSVolumeRefNum)>;

    // Watches from now on; a table that cannot be opened gives no events.
    MountWatcher(Handler mounted, Handler unmounted);
    ~MountWatcher();
    MountWatcher(const MountWatcher &) = delete;
    MountWatcher &operator=(const MountWatcher &) = delete;

    // The volumes mounted now, by reference number.
    static std::set<FSVolumeRefNum> Volumes();

private:
    static gboolean Changed(gint fd, GIOCondition condition, gpointer watcher);
    void Compare();

    Handler myMounted, myUnmounted;
    std::set<FSVolumeRefNum> myVolumes;
    int myFd = -1;
    GSource *mySource = nullptr;
};

}  // namespace volumeevents
