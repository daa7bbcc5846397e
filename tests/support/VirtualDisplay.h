// An X server of the test's own (Xvfb) on the first free display, for what a user does end to
// end: real windows, real X input (xdotool) and screenshots. It starts when its name is first
// asked for, so that a case that skips before then starts none, and ends with the object.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>

namespace testsupport {

class VirtualDisplay {
public:
    VirtualDisplay(int width, int height);
    // Ended within seconds, killed if it will not end, and its socket and lock file gone.
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    // ":<number>", the server started first if it is not yet; throws when it does not start.
    const std::string &Name() const;
    pid_t Server() const { return myServer; }  // -1 until it started

private:
    void Start() const;
    std::string SocketPath() const;
    // Its socket and lock file (where the server makes one), which a killed server leaves.
    void RemoveLeftovers() const;

    std::string myScreen;
    mutable std::string myName;
    mutable pid_t myServer = -1;
    // The socket's inode and the time it was made: a server that took the display since may
    // have been given the freed inode number.
    mutable ino_t mySocket = 0;
    mutable timespec mySocketMade{};
};

}  // namespace testsupport
