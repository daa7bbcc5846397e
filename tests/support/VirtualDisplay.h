// An X server of the test's own (Xvfb) on the first free display, for what a user does end to
// end: real windows, real X input (xdotool) and screenshots. It ends with the object.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

class VirtualDisplay {
public:
    // Throws when the server does not start.
    VirtualDisplay(int width, int height);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    const std::string &Name() const { return myName; }  // ":<number>"

private:
    std::string myName;
    pid_t myServer = -1;
};

}  // namespace testsupport
