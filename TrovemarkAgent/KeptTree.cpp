#include "KeptTree.h"

#include "FolderStack.h"
#include "ItemCopy.h"
#include "TreeWalk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

int OpenFile(const Utility::Named &file) {
    return openat(file.folder, file.name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

// Reads up to `size` bytes, fewer only at the end of the file; -1 on an error.
ssize_t ReadFully(int fd, char *buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t now = read(fd, buffer + got, size - got);
        if (now < 0 && errno == EINTR) continue;
        if (now < 0) return -1;
        if (now == 0) break;
        got += static_cast<size_t>(now);
    }
    return static_cast<ssize_t>(got);
}

// The two regular files hold the same bytes (either one unreadable: no).
bool SameBytes(const Utility::Named &a, const Utility::Named &b) {
    const int one = OpenFile(a), other = one < 0 ? -1 : OpenFile(b);
    bool same = other >= 0;
    static constexpr size_t kChunk = 65536;
    auto buffers = std::make_unique<char[]>(2 * kChunk);
    while (same) {
        const ssize_t got = ReadFully(one, buffers.get(), kChunk);
        same = got >= 0 && ReadFully(other, buffers.get() + kChunk, kChunk) == got &&
               std::memcmp(buffers.get(), buffers.get() + kChunk, static_cast<size_t>(got)) == 0;
        if (got < static_cast<ssize_t>(kChunk)) break;
    }
    if (one >= 0) close(one);
    if (other >= 0) close(other);
    return same;
}

// The target of a symbolic link; empty when it cannot be read.
std::string Target(const Utility::Named &link) {
    std::string target(static_cast<size_t>(link.st.st_size) + 1, '\0');
    const ssize_t length = readlinkat(link.folder, link.name, target.data(), target.size());
    return length > 0 && static_cast<size_t>(length) < target.size() ? target.substr(0, static_cast<size_t>(length))
                                                                      : std::string();
}

// Walks the kept tree, following it in the item's tree through folders opened one name at a
// time, and ends at the first kept item that the item's tree does not hold.
class KeptMatch : public treewalk::Visitor {
public:
    KeptMatch(int at, const std::string &name, bool nodesLast) : myItem(at), myName(name), myNodesLast(nodesLast) {}

    Utility::Held Held() const { return myHeld; }
    bool Stop() override { return myHeld == Utility::Held::No; }
    treewalk::Descend EnterFolder(const treewalk::Entry &entry, int, std::vector<std::string> &) override {
        if (!myItem.Enter(entry.depth == 0 ? myName : std::string(entry.name))) {
            myHeld = Utility::Held::No;
            return treewalk::Descend::Skip;
        }
        return treewalk::Descend::All;
    }
    void LeaveFolder(const treewalk::Entry &, int, bool complete) override {
        if (!complete) myHeld = Utility::Held::No;
        myItem.Leave();
    }
    // A kept folder has its source's mode, which may not let it be listed.
    mode_t OpenUp(const treewalk::Entry &) override { return S_IRUSR | S_IXUSR; }
    void Item(const treewalk::Entry &entry) override {
        const int folder = myItem.Current();  // the caller's `at` (perhaps AT_FDCWD) for the root
        const char *name = entry.depth == 0 ? myName.c_str() : entry.name;
        struct stat there;
        const Utility::Held held =
            folder != -1 && fstatat(folder, name, &there, AT_SYMLINK_NOFOLLOW) == 0
                ? Utility::Keeps({entry.parent, entry.name, entry.st}, {folder, name, there}, myNodesLast)
                : Utility::Held::No;
        myHeld = std::min(myHeld, held);
    }

private:
    treewalk::FolderStack myItem;  // the item's folder matching the kept one being walked
    std::string myName;
    bool myNodesLast;
    Utility::Held myHeld = Utility::Held::VeryFiles;
};

}  // namespace

namespace Utility {

Held Keeps(const Named &kept, const Named &item, bool nodesLast) {
    const struct stat &k = kept.st, &i = item.st;
    if ((k.st_mode & S_IFMT) != (i.st_mode & S_IFMT)) return Held::No;
    if (S_ISDIR(k.st_mode) || (k.st_dev == i.st_dev && k.st_ino == i.st_ino)) return Held::VeryFiles;
    // A link is all its target.
    if (S_ISLNK(k.st_mode)) return !Target(kept).empty() && Target(kept) == Target(item) ? Held::VeryFiles : Held::No;
    // Where numbers do not last nothing could be linked: what is told of the file is all there is.
    if (!nodesLast) return (S_ISREG(k.st_mode) ? IsCurrentCopy(k, i) : k.st_size == i.st_size) ? Held::Alike : Held::No;
    return IsCurrentCopy(k, i) && SameBytes(kept, item) ? Held::Alike : Held::No;
}

Held HoldsKept(const std::string &kept, int at, const std::string &name, bool nodesLast) {
    KeptMatch match(at, name, nodesLast);
    return treewalk::Walk(AT_FDCWD, kept, match) ? match.Held() : Held::No;
}

}  // namespace Utility
