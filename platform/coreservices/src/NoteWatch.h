// Tells, without asking the volume, that a note folder has not changed since it was last looked
// at: an inotify watch on the folder. A stick at rest is asked about its name every moment, and
// through FUSE each look costs its server several requests.
#pragma once

#include <map>
#include <mutex>
#include <set>

namespace coreservices {

class NoteWatch {
public:
    NoteWatch() = default;
    ~NoteWatch();
    NoteWatch(const NoteWatch &) = delete;
    NoteWatch &operator=(const NoteWatch &) = delete;

    // Watches the open folder from now on, as unchanged; the caller reads it afterwards, so that a
    // change made meanwhile is either read or seen. -1 when it cannot be watched.
    int Watch(int folder);
    // True while nothing changed in the folder that `watch` names, or where it stands, since Watch.
    bool Unchanged(int watch);

private:
    void TakeEvents();  // under myLock

    std::mutex myLock;
    int myInotify = -1;
    std::set<int> myUnchanged;
    std::map<int, int> myAbove;  // each folder's watch, and the one of the folder above it
};

}  // namespace coreservices
