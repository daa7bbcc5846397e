#include "NoteWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <string>

namespace coreservices {

namespace {

// A note is written to a temporary and renamed over, or written in place; the folder itself may
// be removed or moved, or the volume unmounted (IN_IGNORED comes then).
constexpr uint32_t kNoteChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                                  IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The folder above it, where the note's folder may be moved away, or it with it.
constexpr uint32_t kAboveChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

NoteWatch::~NoteWatch() {
    if (myInotify >= 0) close(myInotify);
}

int NoteWatch::Watch(int folder) {
    {
        std::lock_guard lock(myLock);
        if (myInotify < 0) myInotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (myInotify < 0) return -1;
    }
    // Outside the lock: the folder's volume may be slow to answer, and others are asked meanwhile.
    const std::string path = "/proc/self/fd/" + std::to_string(folder);
    const int above = inotify_add_watch(myInotify, (path + "/..").c_str(), kAboveChanges);
    const int watch = inotify_add_watch(myInotify, path.c_str(), kNoteChanges);
    if (above < 0 || watch < 0) return -1;
    std::lock_guard lock(myLock);
    TakeEvents();
    myUnchanged.insert({above, watch});
    myAbove.insert_or_assign(watch, above);
    return watch;
}

bool NoteWatch::Unchanged(int watch) {
    std::lock_guard lock(myLock);
    TakeEvents();
    const auto above = myAbove.find(watch);
    return above != myAbove.end() && myUnchanged.contains(watch) && myUnchanged.contains(above->second);
}

void NoteWatch::TakeEvents() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; myInotify >= 0 && (n = read(myInotify, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->mask & IN_Q_OVERFLOW)
                myUnchanged.clear();
            else
                myUnchanged.erase(event->wd);
            if (event->mask & IN_IGNORED) myAbove.erase(event->wd);  // its folder went, or its volume
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

}  // namespace coreservices
