#include "VirtualDisplay.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char **environ;

namespace testsupport {

// The server names its display once it is ready. It never resets: a reset when its last client
// leaves would race a program connecting just then.
VirtualDisplay::VirtualDisplay(int width, int height) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const char *argv[] = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", screen.c_str(), nullptr};
    const int spawned = posix_spawnp(&myServer, argv[0], &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    std::string number;
    char c;
    while (spawned == 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (number.empty()) {
        if (spawned == 0) {
            kill(myServer, SIGKILL);
            waitpid(myServer, nullptr, 0);
        }
        throw std::runtime_error("Xvfb did not start (scripts/setup-deps installs it)");
    }
    myName = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    kill(myServer, SIGTERM);
    waitpid(myServer, nullptr, 0);
}

}  // namespace testsupport
