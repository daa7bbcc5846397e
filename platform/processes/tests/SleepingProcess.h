// A child that sleeps under a program name of the test's choosing (a copy of sleep), as
// another user or deaf to SIGTERM if asked: what process walks and kills are tried on.
#pragma once

#include "TestSupport.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace testsupport {

class SleepingProcess {
public:
    struct Options {
        std::optional<uid_t> user = std::nullopt;  // run as this user (and group of the same number)
        bool ignoresQuit = false;   // SIGTERM ignored
    };

    // Returns once the child runs under the name.
    explicit SleepingProcess(const std::string &name, Options options);
    explicit SleepingProcess(const std::string &name) : SleepingProcess(name, Options{}) {}
    // Ends a child still there: SIGKILL, then reaped.
    ~SleepingProcess();
    SleepingProcess(const SleepingProcess &) = delete;
    SleepingProcess &operator=(const SleepingProcess &) = delete;

    pid_t Pid() const { return myPid; }
    // It has not exited (a child that exited but is not reaped yet has exited).
    bool IsAlive() const;
    // Reaps the child once it has exited within the time; its exit status or signal as
    // waitpid gives it, nothing while it still runs.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    TempDir myFolder{"trovemark-sleeper"};
    pid_t myPid = -1;
    std::optional<int> myStatus;
};

}  // namespace testsupport
