// The real agent program, started from the built bundle as a child of the test.
#pragma once

#include "ChildProgram.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class AgentProcess {
public:
    enum class Display { Offscreen, None };

    // Another account the agent runs as, with its home folder.
    struct User {
        uid_t uid;
        std::string home;
    };

    // Starts the agent on the bus at the address, with the test's HOME, or as the user; with
    // the further variables ("NAME=value") in place of the test's own.
    AgentProcess(const std::string &busAddress, Display display = Display::Offscreen,
                 const std::optional<User> &user = std::nullopt, const std::vector<std::string> &environment = {});
    // Asks an agent still running to quit, so that it lets go of its lock as it would at a
    // logout; killed only when it does not.
    ~AgentProcess();

    pid_t Pid() const { return myChild.Pid(); }
    void Signal(int signal) const { myChild.Signal(signal); }
    // Its exit status once it has exited within the time; nothing while it runs.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return myChild.WaitForExit(timeout);
    }
    bool IsRunning() { return myChild.IsRunning(); }
    // Each thread's state and what it waits on in the kernel.
    std::string Threads() const { return myChild.Threads(); }

    static std::string Program();

private:
    // Ends an agent still running: SIGKILL, so that a test's failure leaves nothing behind.
    testsupport::ChildProgram myChild;
};
