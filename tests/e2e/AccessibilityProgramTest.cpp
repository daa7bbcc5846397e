// The program as a screen reader works it: the built bundle and the real agent under an X
// server of the test's own, on a private session bus with its own accessibility bus (AT-SPI),
// in a temporary HOME. A client of that bus (support/atspi_client.py, pyatspi) presses the
// toolbar's page buttons, the status area's "Options..." button and its menu's "Turn Off Trash
// Protection" through their accessible actions; each call answers at once and does what a
// click does. The test runs in PID and mount namespaces of its own (ProcessNamespace.cpp): the
// program turns protection off by asking the user's agent, found by name, to quit, and must find
// only the test's own. Pictures of the screen are kept in build/test-artefacts/accessibility.
#include "AgentProcess.h"
#include "AgentTestSupport.h"
#include "BusSupport.h"
#include "ProcessNamespace.h"

#include "ProgramTestSupport.h"

#include <ChildProgram.h>
#include <VirtualDisplay.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <sstream>

using namespace agenttest;
using namespace programtest;
using namespace testsupport;

namespace {

const std::string kClient = TM_SOURCE_DIR "/tests/e2e/support/atspi_client.py";
const std::string kArtefacts = TM_BINARY_DIR "/test-artefacts/accessibility";
// Far below the 25 seconds a screen reader waits for an answer.
constexpr int kPromptMs = 2000;

// The accessibility bus of the session: started on the first request for its address, ended
// with the object.
class AccessibilityBus {
public:
    AccessibilityBus(const std::string &sessionBus, const std::string &runtimeFolder)
        : myLauncher("/usr/libexec/at-spi-bus-launcher", {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"},
                     {"DBUS_SESSION_BUS_ADDRESS=" + sessionBus, "XDG_RUNTIME_DIR=" + runtimeFolder}) {}
    // SIGTERM: the launcher ends the bus it started.
    ~AccessibilityBus() {
        myLauncher.Signal(SIGTERM);
        myLauncher.WaitForExit();
    }

private:
    ChildProgram myLauncher;
};

// The client's answer: its exit status (0 done, 2 not there) and what it printed.
CommandResult ScreenReader(const std::vector<std::string> &words) {
    // The system's Python, which holds the Debian package pyatspi.
    std::vector<std::string> argv = {"/usr/bin/python3", kClient, "Trovemark"};
    argv.insert(argv.end(), words.begin(), words.end());
    return testsupport::Run(argv);
}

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

bool Named(const std::string &name) { return ScreenReader({"states", name}).status == 0; }

class AccessibilityProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!InOwnProcessNamespace()) GTEST_SKIP() << "needs root, for PID and mount namespaces of its own";
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
        myApp.emplace(myDisplay.Name(), "e2e_accessibility_program_test");
        std::filesystem::create_directories(Runtime());
        chmod(Runtime().c_str(), 0700);
        myAccessibility = std::make_unique<AccessibilityBus>(bus.Address(), Runtime());
        home.WriteSettings();
        TurnOffUpdateCheck(home.Home());
    }
    void TearDown() override {
        myApp.reset();
        myAccessibility.reset();
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    std::string Runtime() const { return home.Home() + "/runtime"; }

    AgentHome home;
    PrivateBus bus;
    VirtualDisplay myDisplay{1024, 768};
    std::unique_ptr<AccessibilityBus> myAccessibility;
    std::optional<XApplication> myApp;
};

void KeepScreen(const std::string &name) {
    std::filesystem::create_directories(kArtefacts);
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    EXPECT_TRUE(shot.save(QString::fromStdString(kArtefacts + "/" + name + ".png")));
}

TEST_F(AccessibilityProgramTest, AScreenReaderSwitchesPagesAndTurnsOffProtection) {
    AgentProcess agent(bus.Address());
    const auto program = LaunchProgram(myDisplay.Name(), bus.Address(),
                                       {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "XDG_RUNTIME_DIR=" + Runtime()});
    ASSERT_TRUE(WaitUntil([] { return !MainWindow().empty(); }));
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
    KeepScreen("protection-turned-off");
    EXPECT_TRUE(agent.WaitForExit(std::chrono::seconds(10)).has_value()) << "the agent was not asked to quit";
    EXPECT_TRUE(WaitUntil([] { return Named("Start"); }, std::chrono::seconds(15))) << "the status shows it off";
    EXPECT_FALSE(Named("Turn Off Trash Protection")) << "the menu closed";

    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitForExit(), 0);
}

}  // namespace
