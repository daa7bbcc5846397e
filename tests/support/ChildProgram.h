// A program started as a child of the test with its own environment; killed if it still runs
// when the object goes, or when the test ends otherwise, so that a failing test leaves nothing
// behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class ChildProgram {
public:
    // The test's environment without the variables named in `removed` (a name ending in "*"
    // names every variable it begins), plus `added` ("NAME=value" each). It is killed when the
    // thread that made the object ends; setpriv starts it, with `setprivOptions` (taking another
    // account) and keeping its process id, and `arguments` after the program. Throws when setpriv
    // cannot be started.
    ChildProgram(const std::string &program, const std::vector<std::string> &removed,
                 const std::vector<std::string> &added, const std::vector<std::string> &setprivOptions = {},
                 const std::vector<std::string> &arguments = {});
    ~ChildProgram();
    ChildProgram(const ChildProgram &) = delete;
    ChildProgram &operator=(const ChildProgram &) = delete;

    pid_t Pid() const { return myPid; }
    void Signal(int signal) const;
    // Its exit status once it has exited within the time (-1 when it did not exit normally);
    // nothing while it runs.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool IsRunning();
    // For a failure's message: each of its threads' name, state and what it waits on in the kernel.
    std::string Threads() const;

private:
    pid_t myPid = -1;
    std::optional<int> myStatus;
};

}  // namespace testsupport
