// The built program opening beside a volume that does not answer: a protected exFAT stick served
// through FUSE whose server stopped (as a failing stick's, or a network share's whose server went
// away), beside an ext4 volume that answers, in a mount namespace of the test's own, under an X
// server of the test's own. The window shows with the volume that answers, and the program ends
// on SIGTERM though a thread of it waits on the stick. The screen is kept in
// build/test-artefacts/hung-volume.
#include "AgentTestSupport.h"
#include "BusSupport.h"
#include "ChildProcess.h"

#include "ProgramTestSupport.h"

#include <ChildProgram.h>
#include <VirtualDisplay.h>

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <optional>

using namespace programtest;
using namespace testsupport;

namespace {

const std::string kArtefacts = TM_BINARY_DIR "/test-artefacts/hung-volume";

class HungVolumeProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        isolated = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }

    void SetUp() override {
        if (!isolated) GTEST_SKIP() << "needs root, for a mount namespace of its own";
        if (const std::string why = WhyNoFuseMounts(); !why.empty()) GTEST_SKIP() << why;
        TurnOffUpdateCheck(myHome.Home());
        myApp.emplace(myDisplay.Name(), "e2e_hung_volume_program_test");
    }

    // The volume's settings file of this user, as the main application writes it: protected.
    static void Protect(const std::string &root) {
        MakeDirs(root + "/.Trovemark");
        WriteFile(root + "/.Trovemark/" + std::to_string(getuid()) + ".plist", agenttest::SettingsXML({}));
    }

    static inline bool isolated = false;
    TempDir myScratch{"trovemark-hung"};
    TempHome myHome;
    PrivateBus myBus;
    VirtualDisplay myDisplay{1024, 768};
    std::optional<XApplication> myApp;
};

TEST_F(HungVolumeProgramTest, TheWindowShowsWithTheVolumesThatAnswer) {
    const std::string volume = myScratch / "Volume", stick = myScratch / "Stick";
    MountExt4(myScratch / "volume.img", volume);
    Protect(volume);
    FuseVolume exFat(FuseKind::ExFat, myScratch / "stick.img", stick);
    Protect(stick);
    exFat.Hang();

    auto program = LaunchProgram(myDisplay.Name(), myBus.Address(), NoLeakCheckAtExit());
    // Without an answer from the stick the window would wait for it as long as it hangs.
    ASSERT_FALSE(AwaitMainWindow().empty()) << NoMainWindow(*program);
    EXPECT_GT(ThreadsWaitingOnFuse(program->Pid()), 0) << "the stick was never asked";
    EXPECT_TRUE(KeepScreen(kArtefacts, "window.png"));

    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitForExit(), 0) << "the program waits for the hung stick as it quits";
    exFat.Answer();
    RunOrThrow({"umount", volume});
}

}  // namespace
