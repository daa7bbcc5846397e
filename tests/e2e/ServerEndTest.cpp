// How the tests' own servers end: an X server or message bus that does not heed SIGTERM (one
// still starting on a loaded machine, here one stopped) is killed after a few seconds and leaves
// nothing, as is a FUSE server that does not answer the unmount; they and the agents a test
// starts end with the test however it ends; and one is started only when a case asks for it, so
// that a case that skips starts none.
#include "AgentProcess.h"
#include "BusSupport.h"
#include "ChildProcess.h"
#include "ServersStarted.h"
#include "TestSupport.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern char **environ;

namespace {

using namespace testsupport;

bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// A server as a case holds it: started, and what it made while it runs.
struct Started {
    std::shared_ptr<void> server;
    pid_t pid;
    std::vector<std::string> made;
};

const struct {
    const char *what;
    std::function<Started()> start;
} kServers[] = {
    {"an X server",
     [] {
         auto display = std::make_shared<VirtualDisplay>(320, 240);
         const std::string number = display->Name().substr(1);
         return Started{display, display->Server(), {"/tmp/.X11-unix/X" + number}};
     }},
    {"a message bus",
     [] {
         auto bus = std::make_shared<PrivateBus>();
         bus->Address();
         return Started{bus, bus->Daemon(), {bus->Folder()}};
     }},
};

TEST(ServerEnd, AServerThatDoesNotHeedSigtermIsKilledAndLeavesNothing) {
    for (const auto &c : kServers) {
        Started started = c.start();
        for (const std::string &path : started.made) EXPECT_TRUE(Exists(path)) << c.what << ": " << path;
        ASSERT_TRUE(WaitUntil([&] { return SigtermIn(started.pid, "SigCgt"); })) << c.what;
        ASSERT_EQ(kill(started.pid, SIGSTOP), 0) << c.what;
        started.server.reset();  // hangs on a server that is waited for without a bound
        EXPECT_TRUE(Gone(started.pid)) << c.what;
        for (const std::string &path : started.made) EXPECT_FALSE(Exists(path)) << c.what << " left " << path;
    }
}

// A test killed or crashed runs no destructor: what it started must end all the same, or it
// holds the test's mount namespace, and the sticks mounted there, for as long as it runs.
TEST(ServerEnd, WhatATestStartedEndsWithItHoweverItEnds) {
    TempHome home;  // the agent's
    std::vector<std::pair<std::string, std::function<Started()>>> cases;
    for (const auto &c : kServers) cases.emplace_back(c.what, c.start);
    cases.emplace_back("an agent", [] {
        auto bus = std::make_shared<PrivateBus>();
        auto agent = std::make_shared<AgentProcess>(bus->Address());
        return Started{std::make_shared<std::pair<decltype(bus), decltype(agent)>>(bus, agent), agent->Pid(),
                       {bus->Folder()}};
    });
    for (const auto &[what, start] : cases) {
        // Left, not ended, by the child, which ends with _exit as if killed.
        const Report report = RunInChild([&] {
            const Started *started = new Started(start());
            return Report{{"pid", std::to_string(started->pid)}, {"made", started->made.front()}};
        });
        ASSERT_FALSE(report.contains("error")) << what << ": " << report.at("error");
        const pid_t pid = std::stoi(report.at("pid"));
        EXPECT_TRUE(WaitUntil([&] { return Ended(pid); })) << what << " outlived the test that started it";
        kill(pid, SIGKILL);
        testsupport::Run({"rm", "-rf", report.at("made")});  // the bus's folder, which only its object removes
    }
}

// Its server stopped behind the volume's back, so that nothing lets it go on: the unmount would
// wait for it for ever.
TEST(ServerEnd, AFuseServerThatDoesNotAnswerIsKilledAndItsVolumeGoes) {
    if (const std::string why = WhyNoFuseMounts(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const std::string folder = dir / "Stick";
    const Report report = RunInChild([&] {
        EnterPrivateMountNamespace();
        pid_t server = 0;
        {
            FuseVolume stick(FuseKind::ExFat, dir / "stick.img", folder);
            server = stick.Server();
            if (server <= 0 || kill(server, SIGSTOP) != 0) return Report{{"error", "no server to stop"}};
        }
        const bool mounted = ReadFile("/proc/self/mountinfo").find(" " + folder + " ") != std::string::npos;
        return Report{{"server", WaitUntil([&] { return Ended(server); }) ? "ended" : "runs"},
                      {"mounted", mounted ? "yes" : "no"}};
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("server"), "ended");
    EXPECT_EQ(report.at("mounted"), "no");
}

TEST(ServerEnd, AChildThatIgnoresSigtermIsKilled) {
    const char *argv[] = {"sh", "-c", "trap '' TERM; exec sleep 600", nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ), 0);
    ASSERT_TRUE(WaitUntil([&] { return SigtermIn(pid, "SigIgn"); }));
    EndChild(pid, std::chrono::milliseconds(500));
    EXPECT_TRUE(Gone(pid));
}

TEST(ServerEnd, NothingStartsUntilItIsAskedFor) {
    const int before = ServersStarted();
    {
        VirtualDisplay display(320, 240);
        PrivateBus bus;
        EXPECT_EQ(display.Server(), -1);
        EXPECT_EQ(bus.Daemon(), -1);
    }
    EXPECT_EQ(ServersStarted(), before);
}

}  // namespace
