// The agent program from the built bundle: a temporary HOME, its own private bus on which
// this test plays the main application, trash-cli as the user.
#include "AgentEvents.h"
#include "AgentProcess.h"
#include "AgentTestSupport.h"
#include "BusSupport.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

using namespace agenttest;
using namespace testsupport;

namespace {

// Written by hand, as the main application writes it.
const char *const kHomeSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>defaultseconds</key>
	<real>86400</real>
	<key>enabled</key>
	<true/>
	<key>largeseconds</key>
	<real>1800</real>
	<key>largesize</key>
	<real>1073741824</real>
	<key>version</key>
	<string>1.0.2</string>
</dict>
</plist>
)";

class AgentTest : public ::testing::Test {
protected:
    // The agent, once it has said hello.
    std::unique_ptr<AgentProcess> StartAgent(AgentProcess::Display display = AgentProcess::Display::Offscreen,
                                             const std::vector<std::string> &environment = {}) {
        const size_t hellos = application.Count(kHello);
        auto agent = std::make_unique<AgentProcess>(bus.Address(), display, std::nullopt, environment);
        EXPECT_TRUE(application.WaitFor(kHello, hellos + 1)) << "no hllo";
        return agent;
    }

    void ProtectHome() { WriteFile(home.Home() + "/.TrovemarkSettings.plist", kHomeSettings); }

    // Trashes a new file with trash-cli; answers its entry once it is preserved by a hard link.
    std::string TrashAndWaitForEntry(const std::string &name) {
        WriteFile(home.Work(name), "contents of " + name);
        RunOk({"trash-put", home.Work(name)});
        std::string entry;
        PumpUntil(
            [&] {
                for (const std::string &e : Entries(home.Trashed()))
                    if (SameFile(home.Trashed(e) + "/" + name, home.TrashFiles() + "/" + name)) entry = e;
                return !entry.empty() && Exists(home.Trashed(entry) + "/" + entry + ".plist");
            },
            std::chrono::seconds(20));
        return entry;
    }

    bool Scan() {
        const size_t ready = application.Count(kReady);
        return application.Bus().Send(kAgent, kScan.first, kScan.second) && application.WaitFor(kReady, ready + 1);
    }

    PrivateBus bus;
    AgentHome home;
    EventRecorder application{bus.Address(), kMainApplication, {kHello, kReady, kGoodbye}};
};

TEST_F(AgentTest, ATrashedFileIsPreservedAndKeptAsDeletedWhenTheTrashIsEmptied) {
    ProtectHome();
    auto agent = StartAgent();
    const std::string entry = TrashAndWaitForEntry("letter.txt");
    ASSERT_FALSE(entry.empty()) << "not preserved";

    RunOk({"trash-empty"});
    ASSERT_TRUE(PumpUntil([&] { return Exists(home.Deleted(entry)) && !Exists(home.Trashed(entry)); },
                          std::chrono::seconds(20)));
    EXPECT_EQ(ReadFile(home.Deleted(entry) + "/letter.txt"), "contents of letter.txt");
    const auto record = ReadRecord(home.Deleted(entry) + "/" + entry + ".plist");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, "letter.txt");
    EXPECT_TRUE(record->hasTimestamp);
}

TEST_F(AgentTest, AScanIsAnsweredWhenDoneAndASecondAgentLeavesAtOnce) {
    ProtectHome();
    auto first = StartAgent();
    EXPECT_FALSE(TrashAndWaitForEntry("before.txt").empty());
    EXPECT_TRUE(Scan());

    AgentProcess second(bus.Address());
    EXPECT_EQ(second.WaitForExit(), 0) << "the second agent must leave at once";
    EXPECT_TRUE(first->IsRunning());
    EXPECT_EQ(application.Count(kHello), 1u) << "the second agent never launched";
    EXPECT_TRUE(Scan()) << "the first goes on";
    EXPECT_FALSE(TrashAndWaitForEntry("after.txt").empty());
}

// The lock files the process has open.
std::set<std::string> OpenLockFiles(pid_t pid) {
    std::set<std::string> files;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto &fd : std::filesystem::directory_iterator(fds)) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (!error && target.ends_with(".lock")) files.insert(target);
    }
    return files;
}

// Two agents of one user on one home, from sessions that do not agree on XDG_RUNTIME_DIR (a
// desktop and `su`, ssh or cron), each with its own bus: they find one lock, so one keeps the
// items folder and the other waits until it has gone. No item is kept twice.
TEST_F(AgentTest, TwoSessionsOfOneUserShareOneLockAndKeepEachItemOnce) {
    ProtectHome();
    TempDir runtime{"trovemark-runtime"};
    ASSERT_EQ(chmod(runtime.Path().c_str(), 0700), 0);
    auto first = StartAgent(AgentProcess::Display::None, {"XDG_RUNTIME_DIR=" + runtime.Path()});
    ASSERT_FALSE(TrashAndWaitForEntry("first.txt").empty());

    PrivateBus otherBus;
    EventRecorder otherApplication{otherBus.Address(), kMainApplication, {kHello, kReady}};
    AgentProcess second(otherBus.Address(), AgentProcess::Display::None);  // the test's XDG_RUNTIME_DIR, or none
    ASSERT_TRUE(otherApplication.WaitFor(kHello));
    std::set<std::string> held;
    EXPECT_TRUE(PumpUntil([&] {
        held = OpenLockFiles(first->Pid());
        const std::set<std::string> waiting = OpenLockFiles(second.Pid());
        return !held.empty() && std::ranges::includes(held, waiting) && !waiting.empty();
    })) << "the second agent does not wait on the first one's lock";
    ASSERT_TRUE(otherApplication.Bus().Send(kAgent, kScan.first, kScan.second) && otherApplication.WaitFor(kReady));
    EXPECT_EQ(RecordedNames(home.Trashed()), (std::map<std::string, int>{{"first.txt", 1}}));

    first->Signal(SIGTERM);
    ASSERT_EQ(first->WaitForExit(), 0);
    EXPECT_FALSE(TrashAndWaitForEntry("second.txt").empty()) << "the second agent did not take over";
    EXPECT_EQ(RecordedNames(home.Trashed()), (std::map<std::string, int>{{"first.txt", 1}, {"second.txt", 1}}));
    second.Signal(SIGTERM);
    ASSERT_EQ(second.WaitForExit(), 0);
    for (const std::string &file : held) EXPECT_FALSE(Exists(file)) << "the last holder leaves no lock file";
}

TEST_F(AgentTest, SigtermAndTheQuitEventEndTheAgentWithGoodbyeLast) {
    const struct {
        const char *how;
        AgentProcess::Display display;
        std::function<void(AgentProcess &, EventRecorder &)> quit;
    } cases[] = {
        {"SIGTERM, offscreen", AgentProcess::Display::Offscreen,
         [](AgentProcess &agent, EventRecorder &) { agent.Signal(SIGTERM); }},
        {"quit event, no display", AgentProcess::Display::None,
         [](AgentProcess &, EventRecorder &app) { app.Bus().Send(kAgent, kQuit.first, kQuit.second); }},
    };
    ProtectHome();
    for (const auto &c : cases) {
        auto agent = StartAgent(c.display);
        EXPECT_FALSE(TrashAndWaitForEntry(std::string("file ") + c.how).empty()) << c.how;
        ASSERT_TRUE(Scan()) << c.how;
        c.quit(*agent, application);
        EXPECT_TRUE(application.WaitFor(kGoodbye, application.Count(kGoodbye) + 1)) << c.how;
        EXPECT_EQ(agent->WaitForExit(), 0) << c.how;
        EXPECT_EQ(application.Received().back(), kGoodbye) << c.how;
    }
}

// A log-out right after log-in: the agent is asked to quit while its bus has not yet answered
// it. It quits as asked, and launches nothing.
TEST_F(AgentTest, SigtermWhileConnectingEndsTheAgentWithoutLaunching) {
    ProtectHome();
    ASSERT_EQ(kill(bus.Daemon(), SIGSTOP), 0);
    AgentProcess agent(bus.Address());
    const bool caught = WaitUntil([&] { return SigtermIn(agent.Pid(), "SigCgt"); }, std::chrono::seconds(10));
    agent.Signal(SIGTERM);
    kill(bus.Daemon(), SIGCONT);
    EXPECT_TRUE(caught) << "SIGTERM not handled while connecting";
    EXPECT_TRUE(application.WaitFor(kGoodbye));
    EXPECT_EQ(agent.WaitForExit(), 0);
    EXPECT_EQ(application.Count(kHello), 0u);
    EXPECT_FALSE(Exists(home.Items())) << "launched";
}

}  // namespace
