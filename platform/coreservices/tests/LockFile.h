// A lock (flock) held through a file at a path by runs that share the path, whose file only its
// holder removes: a run that waited on a file removed meanwhile holds nothing, so a taker checks
// that the file it holds is still the one at the path, and else takes the new one.
#pragma once

#include <memory>
#include <string>

namespace testsupport {

class LockFile {
public:
    // Waits for the lock of the file at the path, made when missing.
    explicit LockFile(const std::string &path);
    // The lock of the file at the path when the file is there and nobody holds it; else none.
    static std::unique_ptr<LockFile> IfFree(const std::string &path);
    ~LockFile();
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;

    // Removes the file while holding it: whoever waits on it then takes a new one.
    void Remove();

private:
    LockFile(const std::string &path, int fd) : myPath(path), myFd(fd) {}

    std::string myPath;
    int myFd = -1;
};

}  // namespace testsupport
