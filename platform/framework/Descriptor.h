// A file descriptor that is closed when it goes.
#pragma once

#include <unistd.h>

#include <utility>

namespace framework {

class Descriptor {
public:
    explicit Descriptor(int fd) : myFd(fd) {}
    ~Descriptor() {
        if (myFd >= 0) close(myFd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int Get() const { return myFd; }
    int Release() { return std::exchange(myFd, -1); }

private:
    int myFd;
};

}  // namespace framework
