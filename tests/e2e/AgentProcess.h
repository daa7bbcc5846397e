// The real agent program, started from the built bundle as a child of the test.
#pragma once

#include "ChildProgram.h"

#include <chrono>
#include <optional>
#include <string>

class AgentProcess {
public:
    enum class Display { Offscreen, None };

    // Starts the agent on the bus at the address, with the test's HOME.
    AgentProcess(const std::string &busAddress, Display display = Display::Offscreen);

    void Signal(int signal) const { myChild.Signal(signal); }
    // Its exit status once it has exited within the time; nothing while it runs.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return myChild.WaitForExit(timeout);
    }
    bool IsRunning() { return myChild.IsRunning(); }

    static std::string Program();

private:
    // Ends an agent still running: SIGKILL, so that a test's failure leaves nothing behind.
    testsupport::ChildProgram myChild;
};
