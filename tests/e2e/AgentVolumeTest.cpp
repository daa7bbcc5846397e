// The agent protecting a volume mounted while it runs: a real ext4 image, loop-mounted in a
// mount namespace of this test's own (the test and its children see it, nobody else does).
#include "AgentEvents.h"
#include "AgentProcess.h"
#include "AgentTestSupport.h"
#include "BusSupport.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace agenttest;
using namespace testsupport;

namespace {

class AgentVolumeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        isolated = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }

    void SetUp() override {
        if (!isolated) GTEST_SKIP() << "needs root for a mount namespace of its own";
        MakeDirs(volume);
        RunOk({"truncate", "-s", "32M", image});
        RunOk({"mkfs.ext4", "-q", "-F", image});
    }

    void TearDown() override {
        if (mounted) testsupport::Run({"umount", "-l", volume});
    }

    void Mount() {
        RunOk({"mount", "-o", "loop", image, volume});
        mounted = true;
    }

    // The volume's settings file of this user, as the main application writes it.
    void ProtectVolume() {
        const std::string shared = volume + "/.Trovemark";
        mkdir(shared.c_str(), 01777);
        chmod(shared.c_str(), 01777);
        WriteFile(shared + "/" + std::to_string(getuid()) + ".plist", SettingsXML({}));
    }

    std::string Items() const { return volume + "/.Trovemark/" + std::to_string(getuid()); }

    static inline bool isolated = false;
    TempDir scratch{"trovemark-volume"};
    const std::string image = scratch / "volume.img";
    const std::string volume = scratch / "Volume";
    bool mounted = false;
    PrivateBus bus;
    AgentHome home;
    EventRecorder application{bus.Address(), kMainApplication, {kHello, kReady, kGoodbye}};
};

TEST_F(AgentVolumeTest, AVolumeMountedWhileTheAgentRunsIsProtectedFromTheNextRefresh) {
    home.WriteSettings();
    AgentProcess agent(bus.Address());
    ASSERT_TRUE(application.WaitFor(kHello));

    Mount();
    ProtectVolume();
    ASSERT_TRUE(application.Bus().Send(kAgent, "scan", "scan"));  // the refresh that finds the volume
    ASSERT_TRUE(application.WaitFor(kReady)) << "the scan that starts the volume's monitor ends";

    WriteFile(volume + "/report.txt", "on the volume");
    RunOk({"trash-put", volume + "/report.txt"});
    const std::string trashed = volume + "/.Trash-" + std::to_string(getuid()) + "/files/report.txt";
    ASSERT_TRUE(Exists(trashed)) << "trash-cli used the volume's own Trash";
    std::string entry;
    EXPECT_TRUE(PumpUntil(
        [&] {
            for (const std::string &e : Entries(Items() + "/Trashed"))
                if (SameFile(Items() + "/Trashed/" + e + "/report.txt", trashed)) entry = e;
            return !entry.empty();
        },
        std::chrono::seconds(20)))
        << "the volume's Trash is not protected";

    agent.Signal(SIGTERM);
    EXPECT_TRUE(application.WaitFor(kGoodbye));
    EXPECT_EQ(agent.WaitForExit(), 0);
}

}  // namespace
