#include "FolderWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>

namespace {

// What a change of the folder's entries is, and what means the folder itself is gone.
constexpr uint32_t kChangeEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
constexpr uint32_t kGoneEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
constexpr uint32_t kWrittenEvents = IN_MODIFY | IN_CLOSE_WRITE;

uint32_t EventsMask(FolderWatch::Events events) {
    switch (events) {
        case FolderWatch::Events::Entries: return kChangeEvents;
        case FolderWatch::Events::EntriesAndClosedFiles: return kChangeEvents | IN_CLOSE_WRITE;
        case FolderWatch::Events::EntriesAndWrittenFiles: return kChangeEvents | kWrittenEvents;
    }
    return kChangeEvents;
}

// The added folders of every watch of the process, and the limit set by a test.
std::atomic<size_t> gAdded{0};
std::atomic<size_t> gAddedLimitForTesting{0};

size_t AddedLimit() {
    if (const size_t limit = gAddedLimitForTesting) return limit;
    static const size_t half = [] {
        size_t watches = 8192;  // the kernel's least default, when the setting cannot be read
        std::ifstream("/proc/sys/fs/inotify/max_user_watches") >> watches;
        return watches / 2;
    }();
    return half;
}

}  // namespace

void FolderWatch::SetAddedLimitForTesting(size_t limit) {
    gAddedLimitForTesting = limit;
}

FolderWatch::FolderWatch()
    : myStopEvent(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), myWakeEvent(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

FolderWatch::~FolderWatch() {
    Close();
    for (const int event : {myStopEvent, myWakeEvent})
        if (event >= 0) close(event);
}

bool FolderWatch::Open(const std::string &folder, Events events) {
    Close();
    if (myStopEvent < 0) return false;
    myFolderChanged = false;
    myInotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (myInotify < 0) return false;
    const uint32_t mask = EventsMask(events) | kGoneEvents;
    myFolder = inotify_add_watch(myInotify, folder.c_str(), mask | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (myFolder < 0) {
        Close();
        return false;
    }
    return true;
}

void FolderWatch::Close() {
    if (myInotify >= 0) close(myInotify);
    // Whatever was watched is no more: as if every event had been lost.
    myLost = myInotify >= 0 || myLost;
    myArrivalsLost = myArrivalsLost || (myInotify >= 0 && myNamingArrivals);
    myInotify = myFolder = -1;
    gAdded -= myAdded.size();
    myAdded.clear();
    myTouched.clear();
}

int FolderWatch::AddFolder(int folder, Events events) {
    if (myInotify < 0 || folder < 0) return -1;
    // Named through the open folder, so that a folder at any depth can be watched.
    const std::string path = "/proc/self/fd/" + std::to_string(folder);
    const int watch = inotify_add_watch(myInotify, path.c_str(), EventsMask(events) | IN_ONLYDIR);
    if (watch < 0 || myAdded.contains(watch)) return watch;
    // A new one: the kernel tells apart only once it is made whether the folder had one.
    if (gAdded.fetch_add(1) >= AddedLimit()) {
        --gAdded;
        inotify_rm_watch(myInotify, watch);
        return -1;
    }
    myAdded.insert(watch);
    return watch;
}

void FolderWatch::RemoveFolder(int watch) {
    if (myInotify < 0 || !myAdded.contains(watch)) return;
    inotify_rm_watch(myInotify, watch);
    Forget(watch);
}

void FolderWatch::Forget(int watch) {
    if (myAdded.erase(watch)) --gAdded;
}

void FolderWatch::RemoveAdded() {
    for (const int watch : myAdded) inotify_rm_watch(myInotify, watch);
    gAdded -= myAdded.size();
    myAdded.clear();
}

void FolderWatch::NameArrivals(bool on) {
    myNamingArrivals = on;
    myArrivals.clear();
    myArrivalsLost = false;
}

std::set<std::string> FolderWatch::TakeArrivals(bool &lost) {
    lost = std::exchange(myArrivalsLost, false);
    return std::exchange(myArrivals, {});
}

bool FolderWatch::TakeFolderChanged() {
    return std::exchange(myFolderChanged, false);
}

std::set<int> FolderWatch::TakeTouched(bool &lost) {
    lost = myLost;
    myLost = false;
    return std::exchange(myTouched, {});
}

FolderWatch::Result FolderWatch::Wait(std::chrono::milliseconds timeout) {
    return Poll(static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX)));
}

FolderWatch::Result FolderWatch::Wait() {
    Result result;
    do result = Poll(-1);
    while (result == Result::TimedOut);  // a signal ended the poll
    return result;
}

FolderWatch::Result FolderWatch::Poll(int timeoutMilliseconds) {
    if (myInotify < 0) return Result::Failed;
    pollfd fds[3] = {{myStopEvent, POLLIN, 0}, {myInotify, POLLIN, 0}, {myWakeEvent, POLLIN, 0}};
    const int ready = poll(fds, 3, timeoutMilliseconds);
    if (ready < 0) return errno == EINTR ? Result::TimedOut : Result::Failed;
    // The stop event is never read, so it stays signalled for every later wait.
    if (fds[0].revents) return Result::Stopped;
    if (ready == 0) return Result::TimedOut;
    eventfd_t woken;
    if (fds[2].revents && eventfd_read(myWakeEvent, &woken) == 0) {
        myFolderChanged = true;
        return Result::Changed;
    }
    return ReadEvents();
}

FolderWatch::Result FolderWatch::ReadEvents() {
    alignas(inotify_event) char buffer[16384];
    bool any = false;
    for (;;) {
        const ssize_t length = read(myInotify, buffer, sizeof buffer);
        if (length < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;
            return Result::Failed;
        }
        if (length == 0) break;
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Which folders went or moved away meanwhile is unknown: their watches could
                // outlive them. All go, and the folders still wanted are added again.
                RemoveAdded();
                myLost = myFolderChanged = any = true;
                myArrivalsLost = myArrivalsLost || myNamingArrivals;
            } else if (event->wd != myFolder) {
                if (event->mask & IN_IGNORED) Forget(event->wd);  // its folder went: the kernel ended it
                myTouched.insert(event->wd);
                // A removed watch's farewell is no change; a folder that went was seen by its parent.
                any = any || (event->mask & (kChangeEvents | kWrittenEvents));
            } else if (event->mask & kGoneEvents) {
                return Result::Failed;
            } else {
                if (myNamingArrivals && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len)
                    myArrivals.insert(event->name);
                myFolderChanged = any = true;
            }
        }
    }
    return any ? Result::Changed : Result::TimedOut;
}

void FolderWatch::Stop() {
    if (myStopEvent >= 0) (void)!eventfd_write(myStopEvent, 1);
}

void FolderWatch::Wake() {
    if (myWakeEvent >= 0) (void)!eventfd_write(myWakeEvent, 1);
}
