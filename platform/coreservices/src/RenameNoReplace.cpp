/*
 * Renaming tries RENAME_NOREPLACE first. Only on EINVAL does it fall back: a non-folder is linked
 * to the new name, so a taken name fails, and then unlinked from the old one. Folders, and files
 * whose links are refused, get a plain rename after a check that the name is free.
 */
#include "RenameNoReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace coreservices {

namespace {

// A hard link that the file system or its rules refuse, not one whose name is taken.
bool LinksRefused(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

int LinkAndUnlink(int fromFd, const std::string &from, int toFd, const std::string &to) {
    if (linkat(fromFd, from.c_str(), toFd, to.c_str(), 0) != 0) return errno;
    if (unlinkat(fromFd, from.c_str(), 0) == 0) return 0;
    const int error = errno;
    // The old name could not be removed, so the new link is taken back to leave one name; the
    // unlink's errno is answered, not this one's.
    unlinkat(toFd, to.c_str(), 0);
    return error;
}

int RenameIfFree(int fromFd, const std::string &from, int toFd, const std::string &to) {
    struct stat st;
    if (fstatat(toFd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return renameat(fromFd, from.c_str(), toFd, to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

int RenameNoReplace(int fromFd, const std::string &from, int toFd, const std::string &to) {
    if (renameat2(fromFd, from.c_str(), toFd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Any error but EINVAL, EEXIST included, is the kernel's real answer and is returned as is.
    if (errno != EINVAL) return errno;
    struct stat st;
    if (fstatat(fromFd, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
        const int error = LinkAndUnlink(fromFd, from, toFd, to);
        if (!LinksRefused(error)) return error;
    }
    return RenameIfFree(fromFd, from, toFd, to);
}

}  // namespace coreservices
