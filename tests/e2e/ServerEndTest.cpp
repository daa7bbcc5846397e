// How the tests' own servers end: an X server or message bus that does not heed SIGTERM (one
// still starting on a loaded machine, here one stopped) is killed after a few seconds and leaves
// nothing; and one is started only when a case asks for it, so that a case that skips starts none.
#include "BusSupport.h"
#include "ServersStarted.h"
#include "TestSupport.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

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
        ASSERT_EQ(kill(started.pid, SIGSTOP), 0) << c.what;
        started.server.reset();  // hangs on a server that is waited for without a bound
        EXPECT_TRUE(Gone(started.pid)) << c.what;
        for (const std::string &path : started.made) EXPECT_FALSE(Exists(path)) << c.what << " left " << path;
    }
}

TEST(ServerEnd, AChildThatIgnoresSigtermIsKilled) {
    const char *argv[] = {"sh", "-c", "trap '' TERM; exec sleep 600", nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ), 0);
    usleep(200 * 1000);  // past the trap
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
