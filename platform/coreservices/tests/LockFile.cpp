/*
 * Takes an exclusive flock on the file at a path and keeps it until destruction closes the
 * descriptor. The constructor blocks and creates the file, while IfFree neither blocks nor
 * creates. After locking, both compare the descriptor's device and inode with the path, so a file
 * its holder unlinked while another waited is dropped and the path's current file is taken
 * instead.
 */
#include "LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace {

// Whether the file open at fd is still the one at the path.
bool StillAt(int fd, const std::string &path) {
    struct stat held, named;
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

LockFile::LockFile(const std::string &path) : myPath(path) {
    for (;;) {
        myFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (myFd < 0 || flock(myFd, LOCK_EX) != 0) {
            const std::string why = std::strerror(errno);
            if (myFd >= 0) close(myFd);
            throw std::runtime_error("locking " + path + ": " + why);
        }
        if (StillAt(myFd, path)) return;
        close(myFd);  // removed by its holder while this waited
    }
}

std::unique_ptr<LockFile> LockFile::IfFree(const std::string &path) {
    // Without O_CREAT, a missing file answers nullptr instead of making one.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillAt(fd, path)) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<LockFile>(new LockFile(path, fd));
}

LockFile::~LockFile() { close(myFd); }

void LockFile::Remove() { unlink(myPath.c_str()); }

}  // namespace testsupport
