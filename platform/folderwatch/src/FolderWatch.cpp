#include "FolderWatch.h"

#include "FolderLook.h"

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
// Past this many entries of one folder, any of them: a folder written all over is looked at whole.
constexpr size_t kMostNames = 256;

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

// The kernel has no inotify watch or instance to give now: other programs of the user (or of
// this process) hold them.
bool UsedUp(int error) {
    return error == ENOSPC || error == EMFILE || error == ENFILE || error == ENOMEM;
}

// The milliseconds from now until the time, rounded up, as poll takes them (-1: no end).
int PollTimeout(std::chrono::steady_clock::time_point until) {
    if (until == std::chrono::steady_clock::time_point::max()) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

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

void FolderWatch::Names::Add(const std::string &name) {
    if (all || !names.insert(name).second || names.size() <= kMostNames) return;
    all = true;
    names.clear();
}

void FolderWatch::Names::Add(const Names &other) {
    all = all || other.all;
    if (all) names.clear();
    for (const std::string &name : other.names) Add(name);
}

void FolderWatch::SetAddedLimitForTesting(size_t limit) {
    gAddedLimitForTesting = limit;
}

FolderWatch::FolderWatch(std::chrono::milliseconds lookEvery)
    : myStopEvent(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      myWakeEvent(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      myLookEvery(lookEvery) {}

FolderWatch::~FolderWatch() {
    Close();
    for (const int event : {myStopEvent, myWakeEvent})
        if (event >= 0) close(event);
}

bool FolderWatch::Open(const std::string &folder, Events events) {
    Close();
    if (myStopEvent < 0) return false;
    myFolderChanged = false;
    if (Watch(folder, events)) return true;
    // Protection goes on where an editor or a file-syncing tool took every watch the user may
    // have, at the cost of a look at each wait.
    if (!UsedUp(errno)) return false;
    auto look = std::make_unique<FolderLook>();
    if (!look->Take(folder)) return false;
    myLook = std::move(look);
    myLooked = folder;
    myLookedEvents = events;
    myNextLook = std::chrono::steady_clock::now() + myLookEvery;
    return true;
}

bool FolderWatch::Watch(const std::string &folder, Events events) {
    myInotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (myInotify < 0) return false;
    const uint32_t mask = EventsMask(events) | kGoneEvents;
    myFolder = inotify_add_watch(myInotify, folder.c_str(), mask | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (myFolder >= 0) return true;
    const int error = errno;
    close(myInotify);
    myInotify = -1;
    errno = error;
    return false;
}

void FolderWatch::Close() {
    if (myInotify >= 0) close(myInotify);
    // Whatever was watched is no more: as if every event had been lost.
    myLost = myInotify >= 0 || myLost;
    myArrivalsLost = myArrivalsLost || ((myInotify >= 0 || myLook) && myNamingArrivals);
    myInotify = myFolder = -1;
    myLook.reset();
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

std::map<int, FolderWatch::Names> FolderWatch::TakeTouched(bool &lost) {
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
    if (myLook) return Look(timeoutMilliseconds);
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

// Waits as Poll does, and looks at the folder whenever a look is due.
FolderWatch::Result FolderWatch::Look(int timeoutMilliseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = timeoutMilliseconds < 0
                                           ? Clock::time_point::max()
                                           : Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    for (;;) {
        pollfd fds[2] = {{myStopEvent, POLLIN, 0}, {myWakeEvent, POLLIN, 0}};
        const int ready = poll(fds, 2, PollTimeout(std::min(deadline, myNextLook)));
        if (ready < 0) return errno == EINTR ? Result::TimedOut : Result::Failed;
        if (fds[0].revents) return Result::Stopped;
        eventfd_t woken;
        if (fds[1].revents && eventfd_read(myWakeEvent, &woken) == 0) {
            myFolderChanged = true;
            return Result::Changed;
        }
        if (Clock::now() >= myNextLook) {
            const Result seen = LookAgain();
            if (seen != Result::TimedOut) return seen;
            if (!myLook) return Poll(PollTimeout(deadline));  // watched again
        }
        if (Clock::now() >= deadline) return Result::TimedOut;
    }
}

// Tries to watch the folder again first: once watched, this look tells what changed before the
// watch was made.
FolderWatch::Result FolderWatch::LookAgain() {
    myNextLook = std::chrono::steady_clock::now() + myLookEvery;
    const bool watched = Watch(myLooked, myLookedEvents);
    std::set<std::string> arrived;
    const FolderLook::Seen seen = myLook->Again(arrived);
    if (myNamingArrivals) myArrivals.merge(arrived);
    if (seen == FolderLook::Seen::Gone) {
        // What answers at the path now is another folder, or none: it is not watched.
        if (watched) close(std::exchange(myInotify, -1));
        myFolder = -1;
        return Result::Failed;
    }
    if (watched) myLook.reset();
    if (seen != FolderLook::Seen::Changed) return Result::TimedOut;
    myFolderChanged = true;  // a look sees the folder's own entries alone
    return Result::Changed;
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
                Names &touched = myTouched[event->wd];
                if (event->len)
                    touched.Add(event->name);
                else
                    touched.all = true;  // the folder's own (its mode, its end): none is told apart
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
