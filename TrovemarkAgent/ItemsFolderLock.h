// One agent of this user at a time keeps an items folder; another one (of a second session on
// the same home, or a monitor of a volume mounted again before the old one has ended) waits.
// The lock is a file in a private folder of the user's runtime directory, never on the items
// folder's volume: a file held open there for the agent's whole life would keep the volume
// from being unmounted. The file is named after the items folder's lasting name (its file
// system's UUID and its path there), so the same folder reached through another mount point or
// device has the same lock.
#pragma once

#include <string>

class ItemsFolderLock {
public:
    ItemsFolderLock() = default;
    ~ItemsFolderLock() { Close(); }
    ItemsFolderLock(const ItemsFolderLock &) = delete;
    ItemsFolderLock &operator=(const ItemsFolderLock &) = delete;

    // Opens (making it when missing) the lock file of the items folder; false when it cannot.
    bool Open(const std::string &itemsFolder);
    // Takes the lock unless another holder has it.
    bool TryTake();
    // Lets go: a second agent waiting for the items folder takes it now.
    void Close();
    // The folder of the lock files: a holder letting go closes a file there.
    const std::string &Folder() const { return myFolder; }

private:
    int myFile = -1;
    std::string myFolder;
};
