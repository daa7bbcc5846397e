#include "TreeWalk.h"

#include "FolderStack.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace treewalk {

namespace {

struct Child {
    std::string name;
    unsigned char type;  // DT_*, DT_UNKNOWN when the listing does not tell
    ino_t node;
};

// Every name in the open folder but "." and ".."; false when it could not be read to its end.
bool ListFolder(int folder, std::vector<Child> &children) {
    alignas(dirent64) char buffer[32768];
    for (;;) {
        const ssize_t got = getdents64(folder, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t at = 0; at < got;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + at);
            at += entry->d_reclen;
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") children.push_back({std::string(name), entry->d_type, entry->d_ino});
        }
    }
}

// A folder being walked: what it holds, and how far the walk is through it.
struct Frame {
    std::string name;
    struct stat st;
    std::vector<Child> children;
    size_t next = 0;
    bool complete = true;
    bool openedUp = false;  // its mode is to be put back when it is left
    mode_t openedMode = 0;  // the mode it was given then
    timespec openedAt{};    // its status-change time once it was opened up
};

bool SameTime(const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

class Walker {
public:
    Walker(int at, Visitor &visitor, bool statItems) : myFolders(at), myVisitor(visitor), myStatItems(statItems) {}
    // However the walk ends (stopped, an error, the visitor throwing), no folder stays opened up.
    ~Walker() { PutAllBack(); }
    Walker(const Walker &) = delete;
    Walker &operator=(const Walker &) = delete;

    bool Run(const std::string &name) {
        struct stat st;
        if (fstatat(myFolders.Current(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        myDevice = st.st_dev;
        if (!S_ISDIR(st.st_mode)) {
            if (myVisitor.Stop()) return false;
            myVisitor.Item({myFolders.Current(), name.c_str(), st, 0});
            return true;
        }
        if (!Enter(name, st) && myFrames.empty()) return false;
        while (!myFrames.empty()) {
            if (myVisitor.Stop()) return false;
            Frame &frame = myFrames.back();
            if (frame.next == frame.children.size()) {
                Leave();
                continue;
            }
            const Child child = std::move(frame.children[frame.next++]);
            Visit(frame, child);
        }
        return true;
    }

private:
    void Visit(Frame &frame, const Child &child) {
        const int folder = myFolders.Current();
        if (folder < 0) {  // the folder went, or was replaced, while it was walked
            frame.complete = false;
            frame.next = frame.children.size();
            return;
        }
        struct stat st{};
        const bool examine = myStatItems || child.type == DT_DIR || child.type == DT_UNKNOWN;
        if (examine && fstatat(folder, child.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) frame.complete = false;  // gone meanwhile: nothing is missed
            return;
        }
        if (!examine) {
            st.st_mode = DTTOIF(child.type);
            st.st_ino = child.node;
            st.st_dev = myDevice;
        }
        if (!S_ISDIR(st.st_mode)) {
            myVisitor.Item({folder, child.name.c_str(), st, myFrames.size()});
            return;
        }
        if (st.st_dev != myDevice) return;  // a file system mounted inside is not ours to walk
        if (!Enter(child.name, st)) frame.complete = false;
    }

    // False when the folder cannot be opened as the one examined.
    bool Enter(const std::string &name, const struct stat &st) {
        const int parent = myFolders.Current();
        if (!myFolders.Enter(name, false, &st)) return false;  // not the folder examined: replaced meanwhile
        const int folder = myFolders.Current();
        std::vector<std::string> only;
        const Entry entry{parent, name.c_str(), st, myFrames.size()};
        const Descend descend = myVisitor.EnterFolder(entry, folder, only);
        if (descend == Descend::Skip) {
            myFolders.Leave();
            return true;
        }
        // On the stack before its mode may change, so that the change is put back whatever follows.
        Frame &frame = myFrames.emplace_back(Frame{name, st, {}});
        if (descend == Descend::All) {
            OpenUp(frame, entry);
            frame.complete = ListFolder(myFolders.Current(), frame.children);
        } else {
            for (std::string &child : only) frame.children.push_back({std::move(child), DT_UNKNOWN, 0});
        }
        return true;
    }

    // A folder of the user's own without the permissions the visitor needs is given them.
    // Through its name in /proc, since the folder may be open only as a path (O_PATH), which
    // fchmod refuses; it is then opened again, for reading.
    void OpenUp(Frame &frame, const Entry &entry) {
        const mode_t bits = myVisitor.OpenUp(entry);
        if ((frame.st.st_mode & bits) == bits) return;
        const uid_t user = geteuid();
        if (user == 0 || frame.st.st_uid != user) return;
        const std::string path = "/proc/self/fd/" + std::to_string(myFolders.Current());
        frame.openedMode = (frame.st.st_mode & 07777) | bits;
        if (chmod(path.c_str(), frame.openedMode) != 0) return;
        frame.openedUp = true;
        struct stat opened;
        if (fstat(myFolders.Reopen(), &opened) == 0) frame.openedAt = opened.st_ctim;
    }

    // The mode of a folder opened up goes back, unless someone changed it meanwhile (a user who
    // opened the folder up too). Unless something else changed the folder, the visitor is told
    // its status as it is then, so that our own change of its mode is not taken for a change of
    // what it holds.
    void PutBack(Frame &frame) {
        const int folder = myFolders.Current();
        struct stat now;
        if (folder < 0 || fstat(folder, &now) != 0 || (now.st_mode & 07777) != frame.openedMode) return;
        const bool untouched = SameTime(now.st_ctim, frame.openedAt);
        if (fchmod(folder, frame.st.st_mode & 07777) == 0 && untouched && fstat(folder, &now) == 0) frame.st = now;
    }

    // The walk ends inside folders: each one opened up gets its mode back, deepest first, without
    // the visitor being told that it was left.
    void PutAllBack() {
        while (myFolders.Depth() > myFrames.size()) myFolders.Leave();  // entered, never listed
        for (; !myFrames.empty(); myFrames.pop_back()) {
            if (myFrames.back().openedUp) PutBack(myFrames.back());
            myFolders.Leave();
        }
    }

    void Leave() {
        Frame &frame = myFrames.back();
        if (frame.openedUp) PutBack(frame);
        const int folder = myFolders.Current();
        const int parent = myFolders.Parent();
        myVisitor.LeaveFolder({parent, frame.name.c_str(), frame.st, myFrames.size() - 1}, folder, frame.complete);
        myFrames.pop_back();
        myFolders.Leave();
    }

    FolderStack myFolders;
    Visitor &myVisitor;
    const bool myStatItems;
    dev_t myDevice = 0;
    std::vector<Frame> myFrames;
};

}  // namespace

bool Walk(int at, const std::string &name, Visitor &visitor, bool statItems) {
    return Walker(at, visitor, statItems).Run(name);
}

}  // namespace treewalk
