// Whether the mount table changed since it was last asked: the kernel flags a descriptor of
// /proc/self/mountinfo at the first poll that follows any mount, unmount or remount in the
// process's mount namespace. The descriptor is this process's and its namespace's: a child, or
// the process once in a namespace of its own, opens one anew. Not for two threads at once.
#pragma once

#include <sys/types.h>

namespace coreservices {

class MountTableWatch {
public:
    MountTableWatch() = default;
    ~MountTableWatch();
    MountTableWatch(const MountTableWatch &) = delete;
    MountTableWatch &operator=(const MountTableWatch &) = delete;

    // True the first time, and whenever it cannot tell.
    bool Changed();

private:
    int myTable = -1;
    pid_t myOwner = 0;
    ino_t mySpace = 0;
};

}  // namespace coreservices
