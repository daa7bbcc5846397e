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

// The regular file `b` holds the bytes of `a`, and nothing more unless `prefix` (either one
// unreadable: no).
bool HoldsBytes(const Utility::Named &a, const Utility::Named &b, bool prefix) {
    const int one = OpenFile(a), other = one < 0 ? -1 : OpenFile(b);
    bool same = other >= 0;
    static constexpr size_t kChunk = 65536;
    auto buffers = std::make_unique<char[]>(2 * kChunk);
    while (same) {
        const ssize_t got = ReadFully(one, buffers.get(), kChunk);
        // Where `b` must end with `a`, as much is asked of both: more of `b` tells that it goes on.
        same = got >= 0 && ReadFully(other, buffers.get() + kChunk, prefix ? static_cast<size_t>(got) : kChunk) == got &&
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
// With `lacking`, it goes on to the end and names every kept item that is not held (a folder not
// held, as one) by its path below the kept tree.
class KeptMatch : public treewalk::Visitor {
public:
    KeptMatch(int at, const std::string &name, bool nodesLast, std::vector<std::string> *lacking = nullptr)
        : myItem(at), myName(name), myNodesLast(nodesLast), myLacking(lacking) {}

    Utility::Held Held() const { return myHeld; }
    // The item is there, every folder of both sides was read whole, and every kept item was looked
    // for in it.
    bool Whole() const { return myWhole; }
    bool Stop() override { return !myLacking && myHeld == Utility::Held::No; }
    treewalk::Descend EnterFolder(const treewalk::Entry &entry, int, std::vector<std::string> &) override {
        if (!myItem.Enter(entry.depth == 0 ? myName : std::string(entry.name))) {
            NotHeld(entry);
            return treewalk::Descend::Skip;
        }
        if (entry.depth > 0) myPath.push_back(entry.name);
        return treewalk::Descend::All;
    }
    void LeaveFolder(const treewalk::Entry &entry, int, bool complete) override {
        if (!complete) myHeld = Utility::Held::No;
        myWhole = myWhole && complete;
        myItem.Leave();
        if (entry.depth > 0) myPath.pop_back();
    }
    // A kept folder has its source's mode, which may not let it be listed.
    mode_t OpenUp(const treewalk::Entry &) override { return S_IRUSR | S_IXUSR; }
    void Item(const treewalk::Entry &entry) override {
        const int folder = myItem.Current();  // the caller's `at` (perhaps AT_FDCWD) for the root
        const char *name = entry.depth == 0 ? myName.c_str() : entry.name;
        struct stat there;
        const bool found = folder != -1 && fstatat(folder, name, &there, AT_SYMLINK_NOFOLLOW) == 0;
        // One that could not be looked at (a folder the user may not search) may be there.
        myWhole = myWhole && (found || (folder != -1 && errno == ENOENT));
        const Utility::Held held =
            found ? Utility::Keeps({entry.parent, entry.name, entry.st}, {folder, name, there}, myNodesLast)
                  : Utility::Held::No;
        if (held == Utility::Held::No) NotHeld(entry);
        myHeld = std::min(myHeld, held);
    }

private:
    void NotHeld(const treewalk::Entry &entry) {
        myHeld = Utility::Held::No;
        myWhole = myWhole && entry.depth > 0;  // the item itself is not there
        if (!myLacking || entry.depth == 0) return;
        std::string path;
        for (const std::string &folder : myPath) path += folder + "/";
        myLacking->push_back(path + entry.name);
    }

    treewalk::FolderStack myItem;  // the item's folder matching the kept one being walked
    std::string myName;
    bool myNodesLast;
    std::vector<std::string> *myLacking;
    std::vector<std::string> myPath;  // the kept folders entered below the root
    Utility::Held myHeld = Utility::Held::VeryFiles;
    bool myWhole = true;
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
    return IsCurrentCopy(k, i) && HoldsBytes(kept, item, false) ? Held::Alike : Held::No;
}

bool OnlyGrew(const Named &kept, const Named &item) {
    return S_ISREG(kept.st.st_mode) && S_ISREG(item.st.st_mode) && kept.st.st_size < item.st.st_size &&
           HoldsBytes(kept, item, true);
}

Held HoldsKept(const std::string &kept, int at, const std::string &name, bool nodesLast) {
    KeptMatch match(at, name, nodesLast);
    return treewalk::Walk(AT_FDCWD, kept, match) ? match.Held() : Held::No;
}

std::optional<std::vector<std::string>> Lacking(const std::string &kept, int at, const std::string &name,
                                                bool nodesLast) {
    std::vector<std::string> lacking;
    KeptMatch match(at, name, nodesLast, &lacking);
    if (!treewalk::Walk(AT_FDCWD, kept, match) || !match.Whole()) return std::nullopt;
    return lacking;
}

}  // namespace Utility
