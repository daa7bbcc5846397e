#include "MountTableWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace coreservices {

MountTableWatch::~MountTableWatch() {
    if (myTable >= 0) close(myTable);
}

bool MountTableWatch::Changed() {
    struct stat ns;
    if (stat("/proc/self/ns/mnt", &ns) != 0) return true;
    if (myTable < 0 || myOwner != getpid() || mySpace != ns.st_ino) {
        if (myTable >= 0) close(myTable);
        myTable = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        myOwner = getpid();
        mySpace = ns.st_ino;
        return true;
    }
    // The table always polls readable; a change shows as POLLPRI (and POLLERR), once.
    pollfd watch{myTable, POLLPRI, 0};
    return poll(&watch, 1, 0) != 0;
}

}  // namespace coreservices
