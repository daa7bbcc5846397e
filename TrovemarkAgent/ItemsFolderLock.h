// One agent of this user at a time keeps an items folder; another one (of a second session on
// the same home, or a monitor of a volume mounted again before the old one has ended) waits.
// The lock is a file in ~/.local/state/trovemark, found through the user's home in the password
// database: every agent of the user finds the same folder whatever its environment says, and
// no other user can make it first. It is never on the items folder's volume: a file held open
// there for the agent's whole life would keep the volume from being unmounted. The file is
// named after the items folder's lasting name (its file system's name, as noted on the volume,
// and its path there), so the same folder reached through another mount point or device has
// the same lock. Its holder removes it as it lets go, so lock files do not pile up, and writes
// in it which folder it holds, so that one waiting for the lock can tell a holder of another
// volume that goes by the same name (a clone or copy learnt before the clash showed).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <string>

class ItemsFolderLock {
public:
    ItemsFolderLock() = default;
    ~ItemsFolderLock() { Close(); }
    ItemsFolderLock(const ItemsFolderLock &) = delete;
    ItemsFolderLock &operator=(const ItemsFolderLock &) = delete;

    // Opens (making it when missing) the lock file of the items folder; false when it cannot.
    // A lock folder that cannot be had is said on stderr, once until one can be had again.
    bool Open(const std::string &itemsFolder);
    // Takes the lock unless another holder has it.
    bool TryTake();
    // Lets go: a second agent waiting for the items folder takes it now.
    void Close();
    // Whether the items folder there now is still the one this lock was opened for (its file
    // system's lasting name unchanged, its note as another agent may have changed it included):
    // not another volume mounted in its place, nor a volume whose name went to another one.
    bool Names(const std::string &itemsFolder) const;
    // For one that waits: whether the lock still names its items folder. A holder of another
    // folder under the name is another volume of the same name: its name is learnt anew too, so
    // that one of the two takes another name (see Names) instead of waiting for the other.
    bool StillNames();
    // The folder of the lock files: a holder letting go removes and closes a file there.
    const std::string &Folder() const { return myFolder; }

    // Why no lock folder can be had (said on stderr as well), in words for the user; empty
    // when one can.
    static std::string FolderTrouble();

    // The home whose lock folder is used, in place of the user's own; empty for the user's own.
    static void SetHomeForTesting(const std::string &home);

private:
    // Opens the lock file anew by its name, made when missing.
    bool OpenFile();
    // Writes in the lock file, once taken, which items folder its holder keeps.
    void WriteHolder() const;
    // The items folder the holder keeps, as it wrote it, when it is not this lock's; else empty.
    std::string OtherHolder() const;

    int myFolderFile = -1;
    int myFile = -1;
    bool myHeld = false;
    std::string myFolder;
    std::string myName;
    std::string myItemsFolder;
    dev_t myDevice = 0;  // the items folder's, when the lock was opened
    ino_t myNode = 0;
    // The last answer of Names, which stands while the lasting names' stamp does.
    struct Answer {
        std::string folder;
        uint64_t stamp;
        bool names;
    };
    mutable std::mutex myAnswerLock;  // both of a monitor's threads ask
    mutable std::optional<Answer> myAnswer;
    std::future<void> myHolderLearnt;  // the holder's folder being learnt (StillNames)
    static constexpr std::chrono::seconds kHolderAnswerTime{2};
};
