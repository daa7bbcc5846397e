#include "FolderStack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace treewalk {

namespace {

// Enough for a quick walk; few enough that several walks on several threads stay far below
// the usual limit of 1024 descriptors.
constexpr size_t kMostOpen = 24;

int OpenFolder(int at, const char *name) {
    const int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A folder that may be searched but not read still leads to what lies inside it.
    if (fd < 0 && errno == EACCES) return openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd;
}

}  // namespace

FolderStack::~FolderStack() {
    for (const Level &level : myLevels)
        if (level.fd >= 0) close(level.fd);
}

bool FolderStack::Enter(const std::string &name, bool lazy, const struct stat *expected) {
    myLevels.push_back({name});
    if (expected) myLevels.back() = {name, -1, expected->st_dev, expected->st_ino, true};
    if (lazy || Current() >= 0) return true;
    myLevels.pop_back();
    return false;
}

int FolderStack::Reopen() {
    Level &level = myLevels.back();
    // Through the descriptor held, so that a folder moved meanwhile is not lost (its mode is
    // still to be put back).
    const std::string held = "/proc/self/fd/" + std::to_string(level.fd);
    if (const int fd = level.fd >= 0 ? open(held.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1; fd >= 0) {
        close(level.fd);
        level.fd = fd;
        return fd;
    }
    if (level.fd >= 0) {
        close(level.fd);
        level.fd = -1;
        --myOpen;
    }
    return Current();
}

void FolderStack::Leave() {
    if (myLevels.empty()) return;
    // The folder above is needed next: opened from this one while it still is.
    if (myLevels.size() >= 2 && myLevels.back().fd >= 0) FolderAt(myLevels.size() - 1);
    if (myLevels.back().fd >= 0) {
        close(myLevels.back().fd);
        --myOpen;
    }
    myLevels.pop_back();
}

int FolderStack::FolderAt(size_t depth) {
    if (depth == 0) return myRoot;
    if (myLevels[depth - 1].fd >= 0) return myLevels[depth - 1].fd;
    // Up from the folder below it, when that is open.
    if (depth < myLevels.size() && myLevels[depth].fd >= 0 && Open(depth, myLevels[depth].fd, ".."))
        return myLevels[depth - 1].fd;
    // Down from the deepest folder above it that is open.
    size_t open = depth - 1;
    while (open > 0 && myLevels[open - 1].fd < 0) --open;
    for (size_t d = open + 1; d <= depth; ++d)
        if (!Open(d, FolderAt(d - 1), myLevels[d - 1].name.c_str())) return -1;
    return myLevels[depth - 1].fd;
}

bool FolderStack::Open(size_t depth, int from, const char *name) {
    if (from < 0 && from != AT_FDCWD) return false;
    Level &level = myLevels[depth - 1];
    const int fd = OpenFolder(from, name);
    struct stat st;
    if (fd < 0) return false;
    if (fstat(fd, &st) != 0 || (level.known && (st.st_dev != level.device || st.st_ino != level.node))) {
        close(fd);  // moved or replaced meanwhile: not the folder that was entered
        return false;
    }
    level.fd = fd;
    level.device = st.st_dev;
    level.node = st.st_ino;
    level.known = true;
    ++myOpen;
    CloseShallowest(depth);
    return true;
}

// Keeps the folder just opened and the one above it, which the next step may need.
void FolderStack::CloseShallowest(size_t opened) {
    for (size_t d = 1; myOpen > kMostOpen && d + 1 < opened; ++d) {
        Level &level = myLevels[d - 1];
        if (level.fd < 0) continue;
        close(level.fd);
        level.fd = -1;
        --myOpen;
    }
}

}  // namespace treewalk
