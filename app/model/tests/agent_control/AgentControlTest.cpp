// Agent control against stand-in agents: sleeping processes named TrovemarkAgent (of the user,
// deaf to the quit request, or of another user), login items in a temporary HOME, the agent's
// preference file, and the agent's bus name held by a recorder.
#include "AgentControlSupport.h"
#include "SleepingProcess.h"

#include "model/TrovemarkAgent.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

using namespace agentcontrol;
using namespace testsupport;
namespace TrovemarkAgent = model::TrovemarkAgent;

namespace {

// A user id other than the test's own, used to start TrovemarkAgent processes that belong to
// another user; no agent call may count or signal them.
constexpr uid_t kNobody = 65534;
// A minimal desktop entry whose Name is the agent's. It is written under the agent's file name,
// and once under another name to show that content alone does not make an item the agent's.
const char *const kAgentEntry = "[Desktop Entry]\nType=Application\nName=TrovemarkAgent\nExec=true\n";

// With a zero timeout this only checks an exit that has already happened: a process still running,
// or one that exited normally or by another signal, gives false.
bool EndedBy(SleepingProcess &process, int signal) {
    const auto status = process.WaitForExit(std::chrono::milliseconds(0));
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == signal;
}

class AgentStandInTest : public AgentControlTest {
protected:
    void WriteEntry(const std::string &name, const std::string &contents) const {
        MakeDirs(Autostart());
        WriteFile(Autostart() + "/" + name, contents);
    }
    void WriteAgentEntry() const { WriteEntry("TrovemarkAgent.app.desktop", kAgentEntry); }

    // The preference file sits in the config home, named after the agent's bus identifier with a
    // .plist suffix.
    std::string PreferenceFile() const { return home.ConfigHome() + "/" + kAgentID + ".plist"; }
};

TEST_F(AgentStandInTest, AnAgentRunsWhenAProcessOfTheUserHasItsName) {
    EXPECT_FALSE(TrovemarkAgent::IsRunning());
    SleepingProcess foreign("TrovemarkAgent", {.user = kNobody});
    SleepingProcess longer("TrovemarkAgentX"), other("sleep");
    // Only an exact name and the test's own user count: TrovemarkAgentX, sleep and another user's
    // TrovemarkAgent all leave IsRunning false.
    EXPECT_FALSE(TrovemarkAgent::IsRunning()) << "another user's agent, or other names";
    SleepingProcess agent("TrovemarkAgent");
    EXPECT_TRUE(TrovemarkAgent::IsRunning());
}

TEST_F(AgentStandInTest, StopAsksTheFirstAgentToQuitAndRemovesTheLoginItems) {
    WriteAgentEntry();
    // Two agents of the user: Stop must send SIGTERM to the first one only and leave the second
    // running.
    SleepingProcess first("TrovemarkAgent"), second("TrovemarkAgent");
    TrovemarkAgent::Stop();
    ASSERT_TRUE(first.WaitForExit());
    EXPECT_TRUE(EndedBy(first, SIGTERM)) << "asked to quit";
    EXPECT_TRUE(second.IsAlive()) << "only the first is asked";
    EXPECT_TRUE(AutostartEntries().empty());

    // The second is killed here so that the next Stop runs with no agent at all, which shows the
    // login item is removed either way.
    kill(second.Pid(), SIGKILL);
    ASSERT_TRUE(second.WaitForExit());
    WriteAgentEntry();
    TrovemarkAgent::Stop();
    EXPECT_TRUE(AutostartEntries().empty()) << "without an agent, the login items still go";
}

TEST_F(AgentStandInTest, KillAllAgentsEndsEveryAgentOfTheUserAndNothingElse) {
    WriteAgentEntry();
    // The deaf process ignores the quit request, so KillAllAgents has to follow up with SIGKILL,
    // and it returns only after both have ended.
    SleepingProcess quitting("TrovemarkAgent"), deaf("TrovemarkAgent", {.ignoresQuit = true});
    SleepingProcess foreign("TrovemarkAgent", {.user = kNobody});
    SleepingProcess longer("TrovemarkAgentX"), other("sleep");
    TrovemarkAgent::KillAllAgents();
    // Ended by the time it returns.
    EXPECT_FALSE(quitting.IsAlive());
    EXPECT_FALSE(deaf.IsAlive());
    EXPECT_TRUE(EndedBy(quitting, SIGTERM)) << "asked to quit first";
    EXPECT_TRUE(EndedBy(deaf, SIGKILL)) << "killed when it would not quit";
    EXPECT_TRUE(foreign.IsAlive()) << "another user's process";
    EXPECT_TRUE(longer.IsAlive() && other.IsAlive()) << "processes of other names";
    EXPECT_FALSE(TrovemarkAgent::IsRunning());
    EXPECT_TRUE(AutostartEntries().empty());
}

TEST_F(AgentStandInTest, OnlyTheAgentsLoginItemsAreRemoved) {
    WriteEntry("a-editor.desktop", "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\n");
    // Its name alone makes it the agent's: what it holds is not read.
    WriteEntry("TrovemarkAgent.app.desktop", "not a desktop entry\n");
    // Under another file name, even an entry naming the agent stays, and so does a Name that only
    // begins with TrovemarkAgent; only TrovemarkAgent.app.desktop is removed.
    WriteEntry("m-shown-as-agent.desktop", kAgentEntry);
    WriteEntry("z-helper.desktop", "[Desktop Entry]\nType=Application\nName=TrovemarkAgent Helper\nExec=helper\n");
    TrovemarkAgent::RemoveLoginItem();
    EXPECT_EQ(AutostartEntries(), (std::vector<std::string>{"a-editor.desktop", "z-helper.desktop"}));
}

TEST_F(AgentStandInTest, WithoutTheAgentBundleStartOnlyEndsTheRunningAgent) {
    const auto agentBundle = TrovemarkAgent::AgentExecutable();
    const auto program = std::filesystem::read_symlink("/proc/self/exe");
    // The agent bundle is looked for at Resources/TrovemarkAgent.app beside the program's MacOS
    // folder, and the fixture's empty tmpfs leaves it absent there.
    EXPECT_EQ(agentBundle->NativePath(), program.parent_path().parent_path().string() + "/Resources/TrovemarkAgent.app");
    EXPECT_FALSE(agentBundle->Exists());

    WriteAgentEntry();
    SleepingProcess agent("TrovemarkAgent");
    // Start still ends the running agent with SIGTERM, but with no bundle it writes no login item
    // and launches nothing.
    TrovemarkAgent::Start();
    EXPECT_TRUE(EndedBy(agent, SIGTERM));
    EXPECT_TRUE(AutostartEntries().empty()) << "nothing added";
    EXPECT_FALSE(TrovemarkAgent::IsRunning()) << "nothing launched";
}

TEST_F(AgentStandInTest, TheAgentsEventsReachTheMainWindow) {
    // Each case gives the answer HandleAppleEvent must return and the window calls it must make.
    // Only three codes are handled, each with exactly one call. The class comparison is
    // case-sensitive, and empty strings are not handled.
    const struct {
        const char *eventClass, *eventID;
        bool handled;
        std::vector<std::string> calls;
    } cases[] = {
        {"u@25", "redy", true, {"ready"}},
        {"u@25", "hllo", true, {"launched"}},
        {"u@25", "gbye", true, {"quitting"}},
        {"u@25", "scan", false, {}},
        {"tvrv", "tvrv", false, {}},
        {"tvpf", "tvpf", false, {}},
        {"U@25", "hllo", false, {}},
        {"", "", false, {}},
    };
    for (const auto &c : cases) {
        // Cleared for each case so that every comparison sees only the calls of that case.
        window.calls.clear();
        EXPECT_EQ(TrovemarkAgent::HandleAppleEvent(c.eventClass, c.eventID), c.handled) << c.eventClass << c.eventID;
        EXPECT_EQ(window.calls, c.calls) << c.eventClass << "/" << c.eventID;
    }
}

TEST_F(AgentStandInTest, AnotherClassOfTheAgentsFamilyKillsEveryAgent) {
    // Classes that differ from the agent's own only in what follows its prefix are each answered
    // as handled. They kill the running agent, report "killed" exactly once and remove the login
    // item.
    for (const std::string eventClass : {"u@26", "u@", "u@250"}) {
        // The login item and the window's calls are reset for each class, so each class is checked
        // from the same start.
        WriteAgentEntry();
        window.calls.clear();
        SleepingProcess agent("TrovemarkAgent");
        EXPECT_TRUE(TrovemarkAgent::HandleAppleEvent(eventClass, "hllo")) << eventClass;
        EXPECT_FALSE(agent.IsAlive()) << eventClass;
        EXPECT_EQ(window.calls, std::vector<std::string>{"killed"}) << eventClass;
        EXPECT_TRUE(AutostartEntries().empty()) << eventClass;
    }
}

TEST_F(AgentStandInTest, AScanIsSentOnlyToARunningAgent) {
    {
        // The process exists but no one holds the agent's bus name, so Scan fails. The process
        // ends at the closing brace, before the recorder takes the name.
        SleepingProcess agent("TrovemarkAgent");
        EXPECT_FALSE(TrovemarkAgent::Scan()) << "no agent on the bus to send it to";
    }
    // The recorder holds the agent's bus name and notes only kScan events; a Scan succeeds only
    // with both this name and an agent process.
    EventRecorder agentBus(SessionBus().Address(), kAgentID, {kScan});
    EXPECT_FALSE(TrovemarkAgent::Scan()) << "no agent process";
    SleepingProcess agent("TrovemarkAgent");
    EXPECT_TRUE(TrovemarkAgent::Scan());
    // Events of one sender arrive in order: had the first Scan sent anything, it came first.
    ASSERT_TRUE(agentBus.WaitFor(kScan));
    EXPECT_EQ(agentBus.Received(), std::vector<EventCode>{kScan});
}

TEST_F(AgentStandInTest, TheStatusMenuIsShownUnlessItsPreferenceIsABooleanFalse) {
    const struct {
        const char *what;
        std::optional<std::string> value;
        bool shown;
    } cases[] = {
        {"absent", std::nullopt, true},
        {"text", "<string>hidden</string>", true},
        {"a date", "<date>2020-01-01T00:00:00Z</date>", true},
        {"true", "<true/>", true},
        {"false", "<false/>", false},
    };
    for (const auto &c : cases) {
        // Removed first so that the absent case and every written case start from no file;
        // removing a missing file is not an error.
        std::filesystem::remove(PreferenceFile());
        if (c.value)
            WriteFile(PreferenceFile(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                        "<key>displaymenu</key>" + *c.value + "</dict></plist>\n");
        // Of all the cases, only a boolean false hides the menu; text, a date or true all leave it
        // shown.
        EXPECT_EQ(TrovemarkAgent::DisplayStatusMenu(), c.shown) << c.what;
    }
}

TEST_F(AgentStandInTest, TheStatusMenuPreferenceIsWrittenAndARunningAgentIsTold) {
    EventRecorder agentBus(SessionBus().Address(), kAgentID, {kPreferences});
    // With no agent process the preference is still written, but no event may be sent.
    TrovemarkAgent::SetDisplayStatusMenu(false);
    EXPECT_FALSE(TrovemarkAgent::DisplayStatusMenu());
    EXPECT_NE(ReadFile(PreferenceFile()).find("<key>displaymenu</key>"), std::string::npos);
    EXPECT_NE(ReadFile(PreferenceFile()).find("<false/>"), std::string::npos) << "a boolean";

    SleepingProcess agent("TrovemarkAgent");
    // Now that an agent process is running and the recorder holds the bus name, the change must be
    // sent as kPreferences.
    TrovemarkAgent::SetDisplayStatusMenu(true);
    EXPECT_TRUE(TrovemarkAgent::DisplayStatusMenu());
    // Had the first change been sent with no agent running, it came first.
    ASSERT_TRUE(agentBus.WaitFor(kPreferences));
    EXPECT_EQ(agentBus.Received(), std::vector<EventCode>{kPreferences});
}

}  // namespace
