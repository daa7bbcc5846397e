// What a screen reader sees of the built program: the session's accessibility bus (AT-SPI) and
// a client of it (atspi_client.py, pyatspi) that reads and presses the program's controls.
#pragma once

#include "AgentTestSupport.h"
#include "BusSupport.h"
#include "ProgramTestSupport.h"

#include <ChildProgram.h>
#include <TestSupport.h>
#include <VirtualDisplay.h>

#include <QRect>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The accessibility bus of a session bus, started by its launcher on the first request for its
// address; ended with the launcher.
class AccessibilityBus {
public:
    AccessibilityBus(const std::string &sessionBus, const std::string &runtime);
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus &) = delete;
    AccessibilityBus &operator=(const AccessibilityBus &) = delete;

private:
    ChildProgram myLauncher;
};

// A test of the program as a screen reader works it, beside the real agent: an X server of the
// test's own with the test's Qt application on it, a private session bus with its
// accessibility bus, a temporary HOME with the home folder protected, and PID and mount
// namespaces of the test program's own (ProcessNamespace.cpp), since the program finds agents
// by name and must find only the test's own. The test's environment names the session bus,
// where the client finds the accessibility bus.
class ScreenReaderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The built program on that server and bus, telling the screen reader what it shows.
    std::unique_ptr<ChildProgram> LaunchProgram() const;

    agenttest::AgentHome home;
    PrivateBus bus;
    VirtualDisplay myDisplay{1024, 768};

private:
    std::string Runtime() const { return home.Home() + "/runtime"; }

    std::optional<programtest::XApplication> myApp;
    std::optional<AccessibilityBus> myAccessibilityBus;
};

// The client's answer about the program's accessibles: its exit status (0 done, 2 not there)
// and what it printed.
CommandResult ScreenReader(const std::vector<std::string> &words);

// The program has an accessible of that name.
bool Named(const std::string &name);

// Where the accessible of that name is on the screen; empty when it is not there.
QRect PlaceOf(const std::string &name);

}  // namespace testsupport
