// The real agent program, started from the built bundle as a child of the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

class AgentProcess {
public:
    enum class Display { Offscreen, None };

    // Another account the agent runs as, with its home folder.
    struct User {
        uid_t uid;
        std::string home;
    };

    // Starts the agent on the bus at the address, with the test's HOME, or as the user.
    AgentProcess(const std::string &busAddress, Display display = Display::Offscreen,
                 const std::optional<User> &user = std::nullopt);
    // Ends an agent still running: SIGKILL, so that a test's failure leaves nothing behind.
    ~AgentProcess();
    AgentProcess(const AgentProcess &) = delete;
    AgentProcess &operator=(const AgentProcess &) = delete;

    void Signal(int signal) const;
    // Its exit status once it has exited within the time; nothing while it runs.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool IsRunning();

    static std::string Program();

private:
    pid_t myPid = -1;
    std::optional<int> myStatus;
};
