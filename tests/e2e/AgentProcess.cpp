#include "AgentProcess.h"

#include "TestSupport.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <vector>

extern char **environ;

AgentProcess::AgentProcess(const std::string &busAddress, Display display) {
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        if (name != "DBUS_SESSION_BUS_ADDRESS" && name != "QT_QPA_PLATFORM" && name != "DISPLAY" &&
            name != "WAYLAND_DISPLAY")
            environment.push_back(variable);
    }
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
    if (display == Display::Offscreen) environment.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char *> envp;
    for (std::string &variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = Program();
    char *argv[] = {program.data(), nullptr};
    if (posix_spawn(&myPid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        throw std::runtime_error("cannot start " + program);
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
