/*
 * Watches the mount table by opening /proc/self/mountinfo and attaching a GLib source to the
 * default main context that fires on POLLPRI. Each wakeup reads the File Manager's volumes afresh
 * and compares them with the set kept from the previous read, which starts as the set read at
 * construction. Volumes that left the set go to the unmounted handler first, then new ones to the
 * mounted handler.
 */
#include "MountWatcher.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace volumeevents {

MountWatcher::MountWatcher(Handler mounted, Handler unmounted)
    : myMounted(std::move(mounted)), myUnmounted(std::move(unmounted)), myVolumes(Volumes()) {
    myFd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (myFd < 0) return;
    // Only POLLPRI: the table is always readable, so watching for input would never rest.
    mySource = g_unix_fd_source_new(myFd, G_IO_PRI);
    g_source_set_callback(mySource, G_SOURCE_FUNC(&Changed), this, nullptr);
    g_source_attach(mySource, nullptr);
}

MountWatcher::~MountWatcher() {
    if (mySource) {
        g_source_destroy(mySource);
        g_source_unref(mySource);
    }
    if (myFd >= 0) close(myFd);
}

std::set<FSVolumeRefNum> MountWatcher::Volumes() {
    std::set<FSVolumeRefNum> volumes;
    FSVolumeRefNum volume = kFSInvalidVolumeRefNum;
    // Indexes run upward from 1, and the first index FSGetVolumeInfo rejects ends the list.
    for (FSVolumeIndex index = 1;
         FSGetVolumeInfo(kFSInvalidVolumeRefNum, index, &volume, kFSVolInfoNone, nullptr, nullptr, nullptr) == noErr;
         ++index)
        volumes.insert(volume);
    return volumes;
}

gboolean MountWatcher::Changed(gint, GIOCondition, gpointer watcher) {
    static_cast<MountWatcher *>(watcher)->Compare();
    return G_SOURCE_CONTINUE;
}

void MountWatcher::Compare() {
    std::set<FSVolumeRefNum> now = Volumes();
    std::set<FSVolumeRefNum> gone, came;
    // Both sets are sorted, as set_difference needs: old {-1,-2} and now {-2,-3} give gone {-1}
    // and came {-3}.
    std::set_difference(myVolumes.begin(), myVolumes.end(), now.begin(), now.end(), std::inserter(gone, gone.end()));
    std::set_difference(now.begin(), now.end(), myVolumes.begin(), myVolumes.end(), std::inserter(came, came.end()));
    myVolumes = std::move(now);
    // A handler may end the watcher: nothing of it is touched after the calls begin.
    const Handler unmounted = myUnmounted, mounted = myMounted;
    for (FSVolumeRefNum volume : gone) unmounted(volume);
    for (FSVolumeRefNum volume : came) mounted(volume);
}

}  // namespace volumeevents
