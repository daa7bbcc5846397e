// One process of the user, held through a pid file descriptor: once opened, a signal or a
// wait reaches that process and never another one that took over its pid.
#pragma once

#include "ProcessEntry.h"

#include <chrono>
#include <optional>

namespace processes {

class Process {
public:
    // The process of the entry while it is still that process and still the user's (real
    // user id); nothing when it is gone, its pid names another process now, or it is not ours.
    static std::optional<Process> Open(const ProcessEntry &entry);

    Process(Process &&other) noexcept;
    Process &operator=(Process &&other) noexcept;
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    ~Process();

    pid_t Pid() const { return myPid; }
    bool Signal(int signal) const;
    // Waits at most the time for the process to end; true once it has.
    bool WaitForExit(std::chrono::milliseconds timeout) const;

private:
    Process(int descriptor, pid_t pid) : myDescriptor(descriptor), myPid(pid) {}

    int myDescriptor = -1;
    pid_t myPid = 0;
};

}  // namespace processes
