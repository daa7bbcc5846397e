// A path of folders below one that the caller holds open, each reached from the one above it
// by its name alone (openat), so that no path handed to the kernel is ever longer than one
// name, however deep the folders lie. Only the deepest few stay open; a folder closed on the
// way down is opened again when it is needed (through ".." from the folder below it, or by
// its name from the folder above) and must then be the very folder it was.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace treewalk {

class FolderStack {
public:
    // `root` stays the caller's: it is never closed here.
    explicit FolderStack(int root) : myRoot(root) {}
    ~FolderStack();
    FolderStack(const FolderStack &) = delete;
    FolderStack &operator=(const FolderStack &) = delete;

    // How many folders below the root the stack has entered.
    size_t Depth() const { return myLevels.size(); }
    // Steps into the folder `name` of the current folder. Unless `lazy`, it is opened now, and
    // a folder that cannot be opened (or a link, or no folder, or not the one `expected`
    // describes when given) is not entered: false.
    bool Enter(const std::string &name, bool lazy = false, const struct stat *expected = nullptr);
    // Opens the current folder again, once its mode lets it be opened for reading.
    int Reopen();
    // Steps back to the folder above.
    void Leave();
    // The current folder, opened when it is not; -1 when it cannot be had as the one entered.
    int Current() { return FolderAt(Depth()); }
    // The folder above the current one (the root's own folder at depth 1).
    int Parent() { return FolderAt(Depth() - 1); }

private:
    struct Level {
        std::string name;
        int fd = -1;
        dev_t device = 0;
        ino_t node = 0;
        bool known = false;  // device and node were seen: a reopening must find the same
    };
    int FolderAt(size_t depth);
    bool Open(size_t depth, int from, const char *name);
    void CloseShallowest(size_t opened);

    int myRoot;
    std::vector<Level> myLevels;  // myLevels[i] is the folder at depth i + 1
    size_t myOpen = 0;
};

}  // namespace treewalk
