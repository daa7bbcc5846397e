#include "KeptTree.h"

#include "FolderStack.h"
#include "ItemCopy.h"
#include "TreeWalk.h"

#include <fcntl.h>

namespace {

// Walks the kept tree, following it in the item's tree through folders opened one name at a
// time, and ends at the first kept item that the item's tree does not hold.
class KeptMatch : public treewalk::Visitor {
public:
    KeptMatch(int at, const std::string &name) : myItem(at), myName(name) {}

    bool Holds() const { return myHolds; }
    bool Stop() override { return !myHolds; }
    treewalk::Descend EnterFolder(const treewalk::Entry &entry, int, std::vector<std::string> &) override {
        if (!myItem.Enter(entry.depth == 0 ? myName : std::string(entry.name))) {
            myHolds = false;
            return treewalk::Descend::Skip;
        }
        return treewalk::Descend::All;
    }
    void LeaveFolder(const treewalk::Entry &, int, bool complete) override {
        myHolds = myHolds && complete;
        myItem.Leave();
    }
    // A kept folder has its source's mode, which may not let it be listed.
    mode_t OpenUp(const treewalk::Entry &) override { return S_IRUSR | S_IXUSR; }
    void Item(const treewalk::Entry &entry) override {
        if (entry.depth > 0 && Utility::IsTemporaryName(entry.name)) return;
        const int folder = myItem.Current();  // the caller's `at` (perhaps AT_FDCWD) for the root
        struct stat there;
        myHolds = folder != -1 &&
                  fstatat(folder, entry.depth == 0 ? myName.c_str() : entry.name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                  Utility::Keeps(entry.st, there);
    }

private:
    treewalk::FolderStack myItem;  // the item's folder matching the kept one being walked
    std::string myName;
    bool myHolds = true;
};

}  // namespace

namespace Utility {

bool Keeps(const struct stat &kept, const struct stat &item) {
    if ((kept.st_mode & S_IFMT) != (item.st_mode & S_IFMT)) return false;
    if (S_ISDIR(kept.st_mode)) return true;
    if (kept.st_dev == item.st_dev && kept.st_ino == item.st_ino) return true;
    return S_ISREG(kept.st_mode) ? IsCurrentCopy(kept, item) : kept.st_size == item.st_size;
}

bool HoldsKept(const std::string &kept, int at, const std::string &name) {
    KeptMatch match(at, name);
    return treewalk::Walk(AT_FDCWD, kept, match) && match.Holds();
}

}  // namespace Utility
