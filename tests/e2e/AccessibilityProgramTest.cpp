// The program as a screen reader works it: the built bundle and the real agent under an X
// server of the test's own, on a private session bus with its own accessibility bus (AT-SPI),
// in a temporary HOME. A client of that bus (support/atspi_client.py, pyatspi) presses the
// toolbar's page buttons, the status area's "Options..." button and its menu's "Turn Off Trash
// Protection" through their accessible actions; each call answers at once and does what a
// click does. The test runs in PID and mount namespaces of its own (ProcessNamespace.cpp): the
// program turns protection off by asking the user's agent, found by name, to quit, and must find
// only the test's own. Pictures of the screen are kept in build/test-artefacts/accessibility.
#include "AgentProcess.h"
#include "ScreenReader.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <sstream>

using namespace agenttest;
using namespace programtest;
using namespace testsupport;

namespace {

const std::string kArtefacts = TM_BINARY_DIR "/test-artefacts/accessibility";
// Far below the 25 seconds a screen reader waits for an answer.
constexpr int kPromptMs = 2000;

bool Checked(const std::string &name) {
    const std::string states = ScreenReader({"states", name}).output;
    return states.find(" checked") != std::string::npos;
}

// Presses through the named action and answers how long the call took, in milliseconds; -1
// when it could not.
int Press(const std::string &action, const std::string &name) {
    const CommandResult answer = ScreenReader({"do", action, name});
    EXPECT_EQ(answer.status, 0) << action << " " << name << ": " << answer.output;
    return answer.status == 0 ? std::atoi(answer.output.c_str()) : -1;
}

using AccessibilityProgramTest = ScreenReaderTest;

TEST_F(AccessibilityProgramTest, AScreenReaderSwitchesPagesAndTurnsOffProtection) {
    AgentProcess agent(bus.Address());
    const auto program = LaunchProgram();
    ASSERT_FALSE(AwaitMainWindow().empty()) << NoMainWindow(*program);
    ASSERT_TRUE(WaitUntil([] { return Named("Options..."); }, std::chrono::seconds(20)))
        << "the agent runs: " << ScreenReader({"names"}).output;

    // The page buttons offer Toggle; the page follows and one button is checked.
    for (const char *page : {"Recover", "Preferences", "Preferences", "Protect"}) {
        SCOPED_TRACE(page);
        EXPECT_LT(Press("Toggle", page), kPromptMs);
        EXPECT_TRUE(WaitUntil([&] { return Checked(page); }, std::chrono::seconds(5)));
        for (const char *other : {"Protect", "Recover", "Preferences"}) {
            if (std::string(other) != page) {
                EXPECT_FALSE(Checked(other)) << other;
            }
        }
    }
    EXPECT_TRUE(WaitUntil([] { return ScreenReader({"states", "Protection Settings"}).output.find("showing") != std::string::npos; }))
        << "the Protect page shows";

    // "Options..." answers at once; the item of the menu it opens turns protection off.
    const CommandResult chosen = ScreenReader({"choose", "Options...", "Turn Off Trash Protection"});
    ASSERT_EQ(chosen.status, 0) << chosen.output;
    int pressMs = -1, itemMs = -1;
    std::istringstream(chosen.output) >> pressMs >> itemMs;
    EXPECT_LT(pressMs, kPromptMs);
    EXPECT_LT(itemMs, kPromptMs);
    EXPECT_TRUE(KeepScreen(kArtefacts, "protection-turned-off.png"));
    EXPECT_TRUE(agent.WaitForExit(std::chrono::seconds(10)).has_value()) << "the agent was not asked to quit";
    EXPECT_TRUE(WaitUntil([] { return Named("Start"); }, std::chrono::seconds(15))) << "the status shows it off";
    EXPECT_FALSE(Named("Turn Off Trash Protection")) << "the menu closed";

    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitForExit(), 0);
}

}  // namespace
