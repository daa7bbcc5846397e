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
    return folder + ".trovemark-deleting-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

}  // namespace

// The item is first moved out of sight under a hidden name, which the agent passes over: it
// never sees an entry folder half deleted, so never writes a record into one again, which
// would keep a broken entry. Where it cannot be moved, it is deleted where it is.
void DeleteDirectory(std::string path) {
    path = RemoveSlash(path);
    const std::string hidden = HiddenName(path);
    const bool moved = renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, hidden.c_str(), RENAME_NOREPLACE) == 0 ||
                       (errno == EINVAL && access(hidden.c_str(), F_OK) != 0 && rename(path.c_str(), hidden.c_str()) == 0);
    treewalk::RemoveTree(AT_FDCWD, moved ? hidden : path, false);
}

}  // namespace Utility
