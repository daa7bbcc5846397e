// Watches the entries of one folder, the way a one-shot vnode watch of a kqueue does: each
// wait answers whether entries were added, removed, renamed or changed attributes, whether
// the time ran out, or whether the folder itself went away (deleted, moved, unmounted).
// More folders may be watched beside it; a change in one of them is a change too, and which
// of them saw one is told apart. A watch keeps nothing open: a volume stays free to unmount.
// The added folders of all watches together take at most half of the user's inotify watches,
// which editors and file managers share. Where those programs have used up the user's watches,
// the folder is looked at instead (see Open).
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>

class FolderLook;

class FolderWatch {
public:
    enum class Result {
        Changed,   // something happened to the folder's entries (or too much to tell)
        TimedOut,  // nothing happened for the whole wait
        Failed,    // the folder is gone or the watch broke: it will report nothing more
        Stopped    // Stop was called: this and every later wait end at once
    };
    enum class Events {
        Entries,
        // Also a file of the folder that was open for writing being closed: a lock on it that
        // another process held is let go then (a moment after the closing is reported).
        EntriesAndClosedFiles,
        // Also a file of the folder written to: each write, and its closing.
        EntriesAndWrittenFiles
    };
    // The entries of an added folder that saw something (made, removed, renamed, changed or
    // written, as its events tell), by name; or any of them (`all`): too many to name, or an
    // event named none.
    struct Names {
        std::set<std::string> names;
        bool all = false;
        bool Has(const std::string &name) const { return all || names.contains(name); }
        void Add(const std::string &name);
        void Add(const Names &other);
    };

    // `lookEvery`: how often a folder that cannot be watched is looked at instead.
    explicit FolderWatch(std::chrono::milliseconds lookEvery = std::chrono::seconds(1));
    ~FolderWatch();
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

    // Starts watching the folder (never through a symbolic link); false when it cannot. Where
    // the kernel has no watch to give (the user's watches or instances used up), the folder is
    // looked at every `lookEvery` instead, as a watch of its entries alone that tells no closed
    // or written file, and watched again as soon as a watch can be had.
    bool Open(const std::string &folder, Events events = Events::Entries);
    void Close();
    Result Wait(std::chrono::milliseconds timeout);
    // Waits for as long as it takes: never answers TimedOut.
    Result Wait();
    // Also watches the open folder (its entries, or more as `events` tell) until the watch is
    // closed or the folder goes; the folder going away is a change of it, not a failure. Its
    // watch number (the same again for a folder added before, whose events are replaced), or -1
    // when it cannot be watched (no watch open, the agent's share of the user's watches is taken,
    // or all of them are).
    int AddFolder(int folder, Events events = Events::Entries);
    void RemoveFolder(int watch);
    // The kernel still holds the watch of an added folder: the folder has not gone since.
    bool Holds(int watch) const { return myAdded.contains(watch); }
    // The added folders that saw something since the last call, by watch, with the entries
    // that did, and whether events were lost meanwhile (a full queue: then any folder may have
    // changed, and every added folder is watched no more, to be added again).
    std::map<int, Names> TakeTouched(bool &lost);
    // Whether the folder given to Open saw a change itself since the last call (or may have:
    // events were lost, or Wake was called), whatever the added folders saw.
    bool TakeFolderChanged();
    // Names what enters the folder given to Open (made there or moved in) from now on, or no
    // more; what was named before goes either way.
    void NameArrivals(bool on);
    // What entered it since the last call, while named; `lost` when some may be missing (events
    // were lost, or the watch was closed meanwhile).
    std::set<std::string> TakeArrivals(bool &lost);
    // Sets how many added folders all watches may hold together (0: half the user's watches).
    static void SetAddedLimitForTesting(size_t limit);
    // Ends the current wait and every later one at once; may be called from any thread.
    void Stop();
    // Ends the current wait (or the next one, when none runs) as a change; may be called from
    // any thread.
    void Wake();

private:
    // Makes the inotify watch of the folder; false, with errno set, when it cannot.
    bool Watch(const std::string &folder, Events events);
    Result Poll(int timeoutMilliseconds);
    // Poll while the folder is looked at (myLook).
    Result Look(int timeoutMilliseconds);
    // One look at it: Changed, Failed (gone) or TimedOut (the same).
    Result LookAgain();
    Result ReadEvents();
    void Forget(int watch);
    void RemoveAdded();

    int myStopEvent = -1;
    int myWakeEvent = -1;
    int myInotify = -1;
    int myFolder = -1;  // the watch of the folder given to Open
    // The folder given to Open while it is looked at, not watched; the next look.
    std::unique_ptr<FolderLook> myLook;
    std::string myLooked;
    Events myLookedEvents = Events::Entries;
    std::chrono::milliseconds myLookEvery;
    std::chrono::steady_clock::time_point myNextLook;
    std::set<int> myAdded;  // the watches of added folders that the kernel holds
    std::map<int, Names> myTouched;
    bool myLost = false;
    bool myFolderChanged = false;
    bool myNamingArrivals = false;
    std::set<std::string> myArrivals;
    bool myArrivalsLost = false;
};
