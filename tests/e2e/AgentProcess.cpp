#include "AgentProcess.h"

#include "TestSupport.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <vector>

extern char **environ;

AgentProcess::AgentProcess(const std::string &busAddress, Display display, const std::optional<User> &user) {
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        const bool homes = name == "HOME" || name.starts_with("XDG_");
        if (name != "DBUS_SESSION_BUS_ADDRESS" && name != "QT_QPA_PLATFORM" && name != "DISPLAY" &&
            name != "WAYLAND_DISPLAY" && !(user && homes))
            environment.push_back(variable);
    }
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
    if (display == Display::Offscreen) environment.push_back("QT_QPA_PLATFORM=offscreen");
    if (user) environment.push_back("HOME=" + user->home);
    std::vector<char *> envp;
    for (std::string &variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    // setpriv takes the other account and then becomes the agent, keeping its process id.
    std::vector<std::string> command;
    if (user) {
        const std::string id = std::to_string(user->uid);
        command = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    }
    command.push_back(Program());
    std::vector<char *> argv;
    for (std::string &word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&myPid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + command.front());
}

AgentProcess::~AgentProcess() {
    if (!IsRunning()) return;
    kill(myPid, SIGKILL);
    waitpid(myPid, nullptr, 0);
}

void AgentProcess::Signal(int signal) const { kill(myPid, signal); }

std::optional<int> AgentProcess::WaitForExit(std::chrono::milliseconds timeout) {
    testsupport::WaitUntil([&] { return !IsRunning(); }, timeout);
    return myStatus;
}

bool AgentProcess::IsRunning() {
    int status = 0;
    if (!myStatus && waitpid(myPid, &status, WNOHANG) == myPid) myStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return !myStatus;
}

std::string AgentProcess::Program() {
    return std::string(TM_BUNDLE_DIR) + "/Contents/Resources/TrovemarkAgent.app/Contents/MacOS/TrovemarkAgent";
}
