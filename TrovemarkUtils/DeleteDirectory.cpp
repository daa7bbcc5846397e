// The library's tree deletion; the agent has a variant of its own.
#include "Utility.h"

#include "RemoveTree.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace Utility {

namespace {

// A free hidden name beside the item, short whatever the item's name.
std::string HiddenName(const std::string &path) {
    static std::atomic<unsigned> counter{0};
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return folder + std::string(kDeletingPrefix) + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// Never over an item there.
bool Rename(const std::string &from, const std::string &to) {
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ||
           (errno == EINVAL && access(to.c_str(), F_OK) != 0 && rename(from.c_str(), to.c_str()) == 0);
}

}  // namespace

// The item is first moved out of sight under a hidden name, which the agent passes over: it
// never sees an entry folder half deleted, so never writes a record into one again, which
// would keep a broken entry. What could not be deleted (a folder the user may not read, a
// volume mounted inside) goes back to its name; where it cannot be moved, it is deleted where
// it is.
void DeleteDirectory(std::string path) {
    path = RemoveSlash(path);
    const std::string hidden = HiddenName(path);
    if (!Rename(path, hidden)) return treewalk::RemoveTree(AT_FDCWD, path, false);
    treewalk::RemoveTree(AT_FDCWD, hidden, false);
    Rename(hidden, path);
}

}  // namespace Utility
