/*
 * Checks paths with lstat, so a symbolic link never passes as a folder or file, and compares
 * owners with the process's real user id.
 */
#include "PathChecks.h"

#include <sys/stat.h>
#include <unistd.h>

namespace Utility {

namespace {

bool IsOwned(const std::string &path, mode_t kind) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind && st.st_uid == getuid();
}

}  // namespace

bool IsOwnFolder(const std::string &path) {
    return IsOwned(path, S_IFDIR);
}

bool IsOwnFile(const std::string &path) {
    return IsOwned(path, S_IFREG);
}

bool IsSharedFolder(const std::string &volumePath, const std::string &name) {
    struct stat volume, shared;
    // The volume path is followed with stat and the entry is not; an equal device rules out
    // another volume mounted at that name.
    if (stat(volumePath.c_str(), &volume) != 0 || lstat((volumePath + "/" + name).c_str(), &shared) != 0) return false;
    return S_ISDIR(shared.st_mode) && shared.st_dev == volume.st_dev &&
           (shared.st_uid == getuid() || (shared.st_mode & S_ISVTX));
}

bool IsPlainName(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace Utility
