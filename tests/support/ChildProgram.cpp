/*
 * Spawns a program through the EndingWithTest wrapper with a filtered copy of the test's
 * environment, then tracks it by pid. IsRunning reaps the child with a non-blocking waitpid and
 * caches its status. WaitForExit polls IsRunning, and the destructor relies on it to kill and reap
 * only a child that still runs. Threads reads /proc for failure messages.
 */
#include "ChildProgram.h"

#include "TestSupport.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

extern char **environ;

namespace testsupport {

namespace {

bool Removed(const std::string &name, const std::vector<std::string> &removed) {
    return std::any_of(removed.begin(), removed.end(), [&](const std::string &pattern) {
        // "XDG_*" removes every name beginning "XDG_". Without a trailing star, only the exact
        // name goes: "DISPLAY" removes DISPLAY but not DISPLAY2.
        return pattern.ends_with('*') ? name.starts_with(pattern.substr(0, pattern.size() - 1)) : name == pattern;
    });
}

}  // namespace

ChildProgram::ChildProgram(const std::string &program, const std::vector<std::string> &removed,
                           const std::vector<std::string> &added, const std::vector<std::string> &setprivOptions,
                           const std::vector<std::string> &arguments) {
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        // The name is the text before the first '='. An entry without '=' gives npos, so the whole
        // entry is its name.
        if (!Removed(variable.substr(0, variable.find('=')), removed)) environment.push_back(variable);
    }
    // A variable that is kept and also added appears twice in the child's environment.
    environment.insert(environment.end(), added.begin(), added.end());
    std::vector<std::string> command = {program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command = EndingWithTest("KILL", command, setprivOptions);
    // posix_spawn does not search PATH, so command[0] must be a path.
    if (posix_spawn(&myPid, command[0].c_str(), nullptr, nullptr, Argv(command).data(), Argv(environment).data()) != 0)
        throw std::runtime_error("cannot start " + program);
}

ChildProgram::~ChildProgram() {
    // IsRunning reaps first, so a child that has already exited is neither signalled nor waited
    // for again.
    if (!IsRunning()) return;
    kill(myPid, SIGKILL);
    waitpid(myPid, nullptr, 0);
}

void ChildProgram::Signal(int signal) const { kill(myPid, signal); }

std::optional<int> ChildProgram::WaitForExit(std::chrono::milliseconds timeout) {
    // The wait's outcome is ignored; the cached status alone tells whether the child exited.
    WaitUntil([&] { return !IsRunning(); }, timeout);
    return myStatus;
}

bool ChildProgram::IsRunning() {
    int status = 0;
    // Once a status is cached, waitpid is not called again for the reaped pid. WNOHANG returns 0
    // while the child runs. A child ended by a signal is stored as -1.
    if (!myStatus && waitpid(myPid, &status, WNOHANG) == myPid) myStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return !myStatus;
}

std::string ChildProgram::Threads() const {
    std::string threads;
    std::error_code error;
    // The error overload gives an empty string, not an exception, when the process has gone.
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(myPid) + "/task", error)) {
        const std::string stat = ReadFile(task.path() / "stat");
        const size_t close = stat.rfind(')');
        // The name sits in parentheses and may hold spaces or ')', so the last ')' is used, and
        // the state letter is two characters after it. For "12 (a b) S 1", the result is "a b S".
        if (close == std::string::npos || close + 2 >= stat.size()) continue;
        threads += stat.substr(stat.find('(') + 1, close - stat.find('(') - 1) + " " + stat[close + 2] + " " +
                   ReadFile(task.path() / "wchan") + "; ";
    }
    return threads;
}

}  // namespace testsupport
