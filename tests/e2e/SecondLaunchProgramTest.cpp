// A second launch of the built program while the first one's window is minimised, under an X
// server of the test's own with a window manager (openbox, which minimises and restores), on a
// private session bus, in a temporary HOME: the second one ends and the first one's window comes
// back un-minimised, on top and active, on the page it showed. Pictures of the screen before
// and after are kept in build/test-artefacts/second-launch. The program runs in a mount namespace of
// the test's own that holds none of the machine's volumes but those the test needs, so that a
// volume of the machine's (a hung one above all) has no part in it.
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

#include <filesystem>
#include <optional>

using namespace programtest;
using namespace testsupport;

namespace {

const std::string kArtefacts = TM_BINARY_DIR "/test-artefacts/second-launch";

// The last window id xprop prints for a property ("# 0x..., 0x..."), 0 when none.
unsigned long LastWindowIn(const std::string &xpropLine) {
    const size_t at = xpropLine.rfind("0x");
    return at == std::string::npos ? 0 : std::stoul(xpropLine.substr(at), nullptr, 16);
}

std::string WindowState(const std::string &window) {
    const std::string text = testsupport::Run({"xprop", "-id", window, "WM_STATE"}).output;
    const size_t at = text.find("window state: ");
    return at == std::string::npos ? "" : text.substr(at + 14, text.find('\n', at) - at - 14);
}

class SecondLaunchProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        isolated = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (isolated)
            HideMachineVolumes({TM_BUNDLE_DIR, TM_BINARY_DIR, std::filesystem::temp_directory_path(), "/tmp"});
    }

    void SetUp() override {
        if (!isolated) GTEST_SKIP() << "needs root, for a mount namespace of its own";
        TurnOffUpdateCheck(myHome.Home());
        // On the test's own bus: without one, a library of the window manager may try to start a
        // bus on the display, which holds up the windows it must map.
        const std::string started = myHome.Home() + "/window-manager-started";
        myWindowManager.emplace("/usr/bin/openbox", std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS", "DISPLAY"},
                                std::vector<std::string>{"DISPLAY=" + myDisplay.Name(),
                                                         "DBUS_SESSION_BUS_ADDRESS=" + myBus.Address()},
                                std::vector<std::string>{},
                                std::vector<std::string>{"--startup", "touch '" + started + "'"});
        // As on a desktop, the window manager runs before the program starts: started together,
        // the program's window once stayed unmapped, with both idle.
        ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(started); }, std::chrono::seconds(60)))
            << "the window manager did not start";
        myApp.emplace(myDisplay.Name(), "e2e_second_launch_program_test");
    }

    std::unique_ptr<ChildProgram> Launch() { return LaunchProgram(myDisplay.Name(), myBus.Address()); }

    TempHome myHome;
    PrivateBus myBus;
    VirtualDisplay myDisplay{1024, 768};
    std::optional<ChildProgram> myWindowManager;
    std::optional<XApplication> myApp;
    static inline bool isolated = false;
};

TEST_F(SecondLaunchProgramTest, TheMinimisedWindowComesBackActiveOnTopOnItsPage) {
    auto first = Launch();
    const std::string window = AwaitMainWindow();
    ASSERT_FALSE(window.empty()) << NoMainWindow(*first) << "; the window manager "
                                 << (myWindowManager->IsRunning() ? "runs" : "has ended");
    ASSERT_TRUE(WaitUntil([&] { return WindowState(window) == "Normal"; })) << "managed by the window manager";

    ASSERT_TRUE(ShowRecoverPage(window)) << "not the Recover page";

    Xdotool({"windowminimize", window});
    ASSERT_TRUE(WaitUntil([&] { return WindowState(window) == "Iconic"; })) << "not minimised";
    EXPECT_TRUE(KeepScreen(kArtefacts, "minimised.png", [](const QImage &screen) { return !Drawn(screen); }));

    auto second = Launch();
    EXPECT_EQ(second->WaitForExit(std::chrono::seconds(20)), 0);
    EXPECT_TRUE(WaitUntil([&] { return WindowState(window) == "Normal"; })) << "still minimised";
    EXPECT_TRUE(WaitUntil([&] { return Xdotool({"getactivewindow"}) == window + "\n"; })) << "not active";
    const unsigned long id = std::stoul(window);
    EXPECT_EQ(LastWindowIn(testsupport::Run({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).output), id) << "not on top";
    EXPECT_EQ(GeometryOf(window).width(), kRecoverPageWidth) << "on the page it showed";
    EXPECT_TRUE(KeepScreen(kArtefacts, "back.png", DrawnIn(window)));

    EXPECT_TRUE(first->IsRunning());
    first->Signal(SIGTERM);
    EXPECT_EQ(first->WaitForExit(), 0);
}

}  // namespace
