// The Protect page follows an agent that comes or goes without a word to the window: killed
// outright (SIGKILL, as a crash or the out-of-memory killer ends it), or started and quit in
// another session of the same user (another session bus, whose events never reach this
// window). The built bundle and the real agent under an X server of the test's own, on a
// private session bus with its accessibility bus, in a temporary HOME, in PID and mount
// namespaces of its own (ProcessNamespace.cpp): the window tells a running agent by its name
// in the process list and must find only the test's own. The status is read as a screen reader
// reads it (support/atspi_client.py); Start is clicked with real X input. Pictures of the
// screen are kept in build/test-artefacts/agent-status.
#include "AgentProcess.h"
#include "ScreenReader.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

using namespace agenttest;
using namespace programtest;
using namespace testsupport;

namespace {

const std::string kArtefacts = TM_BINARY_DIR "/test-artefacts/agent-status";
const std::string kAgentID = "com.quorvex.TrovemarkAgent";
// Within a few seconds of the agent's coming or going, however it came or went.
constexpr auto kFollowTime = std::chrono::seconds(8);

struct Status {
    const char *label, *caption;
};
const Status kOn{"Trash Protection: On", "Options..."};
const Status kOff{"Trash Protection: Off", "Start"};

bool Shows(const Status &status) {
    const std::string names = "\n" + ScreenReader({"names"}).output;
    return names.find("\n" + std::string(status.label) + "\n") != std::string::npos &&
           names.find("\n" + std::string(status.caption) + "\n") != std::string::npos;
}

class AgentStatusProgramTest : public ScreenReaderTest {
protected:
    // The program with its main window shown.
    std::unique_ptr<ChildProgram> Launch() {
        auto program = LaunchProgram();
        EXPECT_FALSE(AwaitMainWindow().empty()) << NoMainWindow(*program);
        return program;
    }

    static void Quit(ChildProgram &program) {
        program.Signal(SIGTERM);
        EXPECT_EQ(program.WaitForExit(), 0);
    }
};

TEST_F(AgentStatusProgramTest, AKilledAgentShowsOffAndStartProtectsAgain) {
    AgentProcess agent(bus.Address());
    const auto program = Launch();
    ASSERT_TRUE(WaitUntil([] { return Shows(kOn); }, std::chrono::seconds(20))) << ScreenReader({"names"}).output;
    // The re-check a second after the agent's hello is over: it would see the kill too.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    // Not reaped by the test until the window shows it gone: a zombie meanwhile.
    agent.Signal(SIGKILL);
    const bool off = WaitUntil([] { return Shows(kOff); }, kFollowTime);
    EXPECT_TRUE(KeepScreen(kArtefacts, "agent-killed.png"));
    ASSERT_TRUE(off) << ScreenReader({"names"}).output;
    ASSERT_TRUE(agent.WaitForExit().has_value());

    // Start, clicked where a screen reader says it is.
    const QRect start = PlaceOf(kOff.caption);
    ASSERT_FALSE(start.isEmpty());
    Xdotool({"mousemove", std::to_string(start.center().x()), std::to_string(start.center().y()), "click", "1"});
    ASSERT_TRUE(WaitUntil([] { return Shows(kOn); }, std::chrono::seconds(15))) << ScreenReader({"names"}).output;
    EXPECT_TRUE(KeepScreen(kArtefacts, "started-again.png"));

    RunOk({"trash-put", WriteItem(home.Work("notes.txt"), "notes")});
    const std::string entry = WaitForOneEntry(home.Trashed());
    ASSERT_FALSE(entry.empty()) << "not preserved";
    EXPECT_EQ(ReadFile(home.Trashed(entry) + "/notes.txt"), "notes");

    // The agent the window started ends with protection turned off, before the next test.
    const CommandResult chosen = ScreenReader({"choose", kOn.caption, "Turn Off Trash Protection"});
    EXPECT_EQ(chosen.status, 0) << chosen.output;
    EXPECT_TRUE(WaitUntil([] { return Shows(kOff); }, std::chrono::seconds(15))) << ScreenReader({"names"}).output;
    Quit(*program);
}

TEST_F(AgentStatusProgramTest, AnAgentOfAnotherSessionShowsOnAndThenOffWhenItQuits) {
    const auto program = Launch();
    ASSERT_TRUE(WaitUntil([] { return Shows(kOff); }, std::chrono::seconds(20))) << ScreenReader({"names"}).output;

    PrivateBus otherSession;
    AgentProcess agent(otherSession.Address());
    const bool on = WaitUntil([] { return Shows(kOn); }, kFollowTime);
    EXPECT_TRUE(KeepScreen(kArtefacts, "other-session-agent-started.png"));
    EXPECT_TRUE(on) << ScreenReader({"names"}).output;

    // Quit as its own session asks it to: its goodbye goes to that session's bus only.
    events::EventBus session(otherSession.Address());
    ASSERT_TRUE(WaitUntil([&] { return session.IsRunning(kAgentID); }));
    ASSERT_TRUE(session.Send(kAgentID, "aevt", "quit"));
    ASSERT_TRUE(agent.WaitForExit().has_value()) << "it did not quit";
    const bool off = WaitUntil([] { return Shows(kOff); }, kFollowTime);
    EXPECT_TRUE(KeepScreen(kArtefacts, "other-session-agent-quit.png"));
    EXPECT_TRUE(off) << ScreenReader({"names"}).output;
    Quit(*program);
}

}  // namespace
