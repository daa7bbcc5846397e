// Agent control against the real agent program of the built bundle, on a private bus with a
// temporary HOME; this test program stands for the application that receives its events.
#include "AgentControlSupport.h"
#include "TrayHost.h"

#include "model/TrovemarkAgent.h"

#include <ProcessMBS.h>

#include <glib.h>

#include <memory>

using namespace agentcontrol;
using namespace testsupport;
namespace TrovemarkAgent = model::TrovemarkAgent;

namespace {

// A class outside the agent's own, with the hello ID; it is sent to the application from another
// connection.
const EventCode kForeign{"u@26", "hllo"};

// The pids of the user's running agents.
std::vector<pid_t> AgentPids() {
    std::vector<pid_t> pids;
    processes::ProcessMBS walker;
    walker.GetFirstProcess();
    // GetFirstProcess positions the walker on the first process, so the loop body reads it before
    // GetNextProcess advances. Only processes that can be opened give a pid.
    do {
        if (walker.Name() != "TrovemarkAgent") continue;
        if (const auto agent = walker.OpenProcess()) pids.push_back(agent->Pid());
    } while (walker.GetNextProcess());
    return pids;
}

class AgentTest : public AgentControlTest {
protected:
    void SetUp() override {
        AgentControlTest::SetUp();
        // If the base SetUp skipped, resources was never created, so this must return before
        // AddAgent dereferences it.
        if (IsSkipped()) return;
        // The built agent is linked in before the application claims its name, so Start can find
        // the bundle and the agent's first hello has a receiver.
        resources->AddAgent();
        application = std::make_unique<ApplicationEvents>();
    }

    // Without the application on the bus, an agent's goodbye is refused at once instead of
    // waiting for an answer.
    void TearDown() override {
        application.reset();
        AgentControlTest::TearDown();
    }

    // Start, once the agent has said hello.
    void StartAgent() {
        // Counting the hellos first makes a second Start wait for a new hello instead of one
        // already recorded.
        const size_t hellos = application->Count(kHello);
        TrovemarkAgent::Start();
        ASSERT_TRUE(application->WaitFor(kHello, hellos + 1)) << "no hllo";
    }

    std::string AgentProgram() const { return resources->Path() + "/TrovemarkAgent.app/Contents/MacOS/TrovemarkAgent"; }

    // The program that the agent's login item runs, as a desktop reads Exec.
    std::string LoginItemProgram() const {
        GKeyFile *entry = g_key_file_new();
        std::string program;
        gchar *exec = nullptr;
        gchar **argv = nullptr;
        // The steps are chained, so each runs only if the one before succeeded; any failure leaves
        // program empty. argv[0] is the Exec value's first word with its quotes removed.
        if (g_key_file_load_from_file(entry, (Autostart() + "/TrovemarkAgent.app.desktop").c_str(), G_KEY_FILE_NONE,
                                      nullptr) &&
            (exec = g_key_file_get_string(entry, "Desktop Entry", "Exec", nullptr)) &&
            g_shell_parse_argv(exec, nullptr, &argv, nullptr))
            program = argv[0];
        // g_strfreev and g_free both accept null, so this cleanup is correct whichever step
        // failed.
        g_strfreev(argv);
        g_free(exec);
        g_key_file_free(entry);
        return program;
    }

    std::unique_ptr<ApplicationEvents> application;
};

TEST_F(AgentTest, StartLaunchesTheAgentAsALoginItemAndStopQuitsIt) {
    StartAgent();
    EXPECT_TRUE(TrovemarkAgent::IsRunning());
    EXPECT_EQ(window.calls, std::vector<std::string>{"launched"});

    ASSERT_EQ(AutostartEntries(), std::vector<std::string>{"TrovemarkAgent.app.desktop"});
    const std::string entry = Autostart() + "/TrovemarkAgent.app.desktop";
    const CommandResult validation = testsupport::Run({"desktop-file-validate", entry});
    EXPECT_EQ(validation.status, 0) << validation.output;
    EXPECT_NE(ReadFile(entry).find("\nHidden=false\n"), std::string::npos) << ReadFile(entry);
    // The Exec value must be quoted, and LoginItemProgram shows that unquoting it gives back the
    // agent's full path.
    EXPECT_NE(ReadFile(entry).find("\nExec=\""), std::string::npos) << "quoted: " << ReadFile(entry);
    EXPECT_EQ(LoginItemProgram(), AgentProgram());

    EXPECT_TRUE(TrovemarkAgent::Scan());
    // After the Scan, the test waits for the agent's kReady, which the window records as "ready".
    EXPECT_TRUE(application->WaitFor(kReady));
    EXPECT_EQ(window.calls, (std::vector<std::string>{"launched", "ready"}));

    TrovemarkAgent::Stop();
    EXPECT_TRUE(application->WaitFor(kGoodbye));
    EXPECT_TRUE(PumpUntil([] { return !TrovemarkAgent::IsRunning(); }));
    EXPECT_TRUE(AutostartEntries().empty());
    EXPECT_FALSE(TrovemarkAgent::Scan()) << "no agent";
    EXPECT_EQ(window.calls, (std::vector<std::string>{"launched", "ready", "quitting"}));
    // Every event the application received during the test must have been answered as handled.
    for (const auto &[code, handled] : application->handled) EXPECT_TRUE(handled) << code.first << "/" << code.second;
}

TEST_F(AgentTest, StartReplacesARunningAgent) {
    StartAgent();
    const std::vector<pid_t> first = AgentPids();
    ASSERT_EQ(first.size(), 1u);
    StartAgent();
    const std::vector<pid_t> second = AgentPids();
    ASSERT_EQ(second.size(), 1u);
    // A single agent before and after, with different pids, shows that Start replaced the agent;
    // only one login item remains.
    EXPECT_NE(second, first);
    EXPECT_EQ(AutostartEntries(), std::vector<std::string>{"TrovemarkAgent.app.desktop"});
}

TEST_F(AgentTest, TheAgentReadsTheStatusMenuPreferenceWhenTold) {
    // TrayHost plays the status-bar watcher. The empty values below unset those variables, so the
    // agent uses the X display of the host.
    TrayHost tray;
    // The agent inherits a desktop that has a status bar.
    const ScopedEnvironment desktop(
        {{"DISPLAY", tray.Display()}, {"QT_QPA_PLATFORM", "xcb"}, {"XDG_CURRENT_DESKTOP", ""},
         {"QT_QPA_PLATFORMTHEME", ""}, {"WAYLAND_DISPLAY", ""}});
    StartAgent();
    ASSERT_TRUE(PumpUntil([&] { return tray.ItemShown(); })) << "shown while the preference is absent";

    TrovemarkAgent::SetDisplayStatusMenu(false);
    EXPECT_FALSE(TrovemarkAgent::DisplayStatusMenu());
    EXPECT_TRUE(PumpUntil([&] { return !tray.ItemShown(); })) << "the agent read false";

    TrovemarkAgent::SetDisplayStatusMenu(true);
    // Shown again means the item had to register a second time with the host.
    EXPECT_TRUE(PumpUntil([&] { return tray.Registrations() == 2 && tray.ItemShown(); })) << "shown again";
}

TEST_F(AgentTest, AnotherClassOfTheAgentsFamilyKillsTheAgent) {
    StartAgent();
    events::EventBus stranger(SessionBus().Address());
    ASSERT_TRUE(stranger.Send(kApplicationID, kForeign.first, kForeign.second));
    ASSERT_TRUE(application->WaitFor(kForeign));
    // The stranger's event was answered as handled, even though it comes from outside the agent's
    // class.
    EXPECT_TRUE(application->handled.back().second);
    // Killed before the event was answered.
    EXPECT_TRUE(AgentPids().empty());
    EXPECT_TRUE(AutostartEntries().empty());
    EXPECT_EQ(window.Count("killed"), 1u);
}

}  // namespace
