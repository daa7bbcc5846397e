#include "VirtualDisplay.h"

#include "ServersStarted.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char **environ;

namespace testsupport {

VirtualDisplay::VirtualDisplay(int width, int height)
    : myScreen(std::to_string(width) + "x" + std::to_string(height) + "x24") {}

VirtualDisplay::~VirtualDisplay() {
    if (myServer < 0) return;
    EndChild(myServer);
    RemoveLeftovers();
}

const std::string &VirtualDisplay::Name() const {
    if (myName.empty()) Start();
    return myName;
}

// The server names its display once it is ready. It never resets: a reset when its last client
// leaves would race a program connecting just then.
void VirtualDisplay::Start() const {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> command =
        EndingWithTest("TERM", {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", myScreen});
    const int spawned = posix_spawn(&myServer, command[0].c_str(), &actions, nullptr, Argv(command).data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    if (spawned == 0) ++ServersStarted();
    else myServer = -1;
    std::string number;
    char c;
    while (spawned == 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (number.empty()) {
        if (spawned == 0) {
            kill(myServer, SIGKILL);
            waitpid(myServer, nullptr, 0);
            myServer = -1;
        }
        throw std::runtime_error("Xvfb did not start (scripts/setup-deps installs it)");
    }
    myName = ":" + number;
    struct stat socket;
    if (lstat(SocketPath().c_str(), &socket) == 0) {
        mySocket = socket.st_ino;
        mySocketMade = socket.st_ctim;
    }
}

std::string VirtualDisplay::SocketPath() const { return "/tmp/.X11-unix/X" + myName.substr(1); }

// Only what is still this server's: once it ended by itself another server may have taken the
// display, and made a socket of the same name.
void VirtualDisplay::RemoveLeftovers() const {
    struct stat socket;
    if (lstat(SocketPath().c_str(), &socket) == 0 && socket.st_ino == mySocket &&
        socket.st_ctim.tv_sec == mySocketMade.tv_sec && socket.st_ctim.tv_nsec == mySocketMade.tv_nsec)
        unlink(SocketPath().c_str());
    const std::string lock = "/tmp/.X" + myName.substr(1) + "-lock";
    if (Exists(lock) && std::atoi(ReadFile(lock).c_str()) == myServer) unlink(lock.c_str());
}

}  // namespace testsupport
