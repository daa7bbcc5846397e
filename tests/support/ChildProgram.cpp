#include "ChildProgram.h"

#include "TestSupport.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <stdexcept>

extern char **environ;

namespace testsupport {

ChildProgram::ChildProgram(const std::string &program, const std::vector<std::string> &removed,
                           const std::vector<std::string> &added) {
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        if (std::find(removed.begin(), removed.end(), name) == removed.end()) environment.push_back(variable);
    }
    environment.insert(environment.end(), added.begin(), added.end());
    std::vector<char *> envp;
    for (std::string &variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string path = program;
    char *argv[] = {path.data(), nullptr};
    if (posix_spawn(&myPid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        throw std::runtime_error("cannot start " + program);
}

ChildProgram::~ChildProgram() {
    if (!IsRunning()) return;
    kill(myPid, SIGKILL);
    waitpid(myPid, nullptr, 0);
}

void ChildProgram::Signal(int signal) const { kill(myPid, signal); }

std::optional<int> ChildProgram::WaitForExit(std::chrono::milliseconds timeout) {
    WaitUntil([&] { return !IsRunning(); }, timeout);
    return myStatus;
}

bool ChildProgram::IsRunning() {
    int status = 0;
    if (!myStatus && waitpid(myPid, &status, WNOHANG) == myPid) myStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return !myStatus;
}

}  // namespace testsupport
