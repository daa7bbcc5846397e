// Watches the entries of one folder, the way a one-shot vnode watch of a kqueue does: each
// wait answers whether entries were added, removed, renamed or changed attributes, whether
// the time ran out, or whether the folder itself went away (deleted, moved, unmounted).
#pragma once

#include <chrono>
#include <string>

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
        EntriesAndClosedFiles
    };

    FolderWatch();
    ~FolderWatch();
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

    // Starts watching the folder (never through a symbolic link); false when it cannot.
    bool Open(const std::string &folder, Events events = Events::Entries);
    void Close();
    Result Wait(std::chrono::milliseconds timeout);
    // Waits for as long as it takes: never answers TimedOut.
    Result Wait();
    // Ends the current wait and every later one at once; may be called from any thread.
    void Stop();

private:
    Result Poll(int timeoutMilliseconds);
    Result ReadEvents();

    int myStopEvent = -1;
    int myInotify = -1;
};
