#include "PathChecks.h"

#include <sys/stat.h>
#include <unistd.h>

namespace Utility {

namespace {

bool IsOwned(const std::string &path, mode_t kind, RootMayOwn root) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || (st.st_mode & S_IFMT) != kind) return false;
    return st.st_uid == getuid() || (root == RootMayOwn::Yes && st.st_uid == 0);
}

}  // namespace

bool IsOwnFolder(const std::string &path, RootMayOwn root) {
    return IsOwned(path, S_IFDIR, root);
}

bool IsOwnFile(const std::string &path) {
    return IsOwned(path, S_IFREG, RootMayOwn::No);
}

bool IsPlainName(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace Utility
