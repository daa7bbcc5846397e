// The Protect page as a user sees it: the built program under an X server of the test's own, on
// a private session bus, in a temporary HOME, with two volumes loop-mounted in the test's own
// mount namespace (ProcessNamespace.cpp; its PID namespace keeps the program's agents apart).
// The keyboard opens a volume's settings sheet and the menu's Ctrl+Alt+Q the uninstall sheet.
// Pictures of the page and of both sheets are kept in build/test-artefacts/mainwindow.
#include "BusSupport.h"
#include "ChildProcess.h"
#include "ChildProgram.h"
#include "ProcessNamespace.h"
#include "ProgramTestSupport.h"
#include "TestSupport.h"
#include "VirtualDisplay.h"


#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <sstream>

namespace {

using namespace programtest;
using namespace testsupport;

const std::string kArtefacts = TM_BINARY_DIR "/test-artefacts/mainwindow";

// The program's visible window of that size; empty when there is none.
std::string WindowOfSize(pid_t program, QSize size) {
    std::istringstream ids(Xdotool({"search", "--onlyvisible", "--pid", std::to_string(program)}));
    for (std::string id; std::getline(ids, id);)
        if (!id.empty() && GeometryOf(id).size() == size) return id;
    return {};
}

std::string SettingsText(bool enabled) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>enabled</key>\n\t") +
           (enabled ? "<true/>" : "<false/>") +
           "\n\t<key>largesize</key>\n\t<real>2147483648</real>\n\t<key>largeseconds</key>\n\t<real>600</real>\n"
           "\t<key>defaultseconds</key>\n\t<real>604800</real>\n\t<key>version</key>\n\t<string>1.0.2</string>\n</dict>\n</plist>\n";
}

class ProtectProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!InOwnProcessNamespace()) GTEST_SKIP() << "needs root, for PID and mount namespaces of its own";
        myApp.emplace(myDisplay.Name(), "mainwindow_protect_program_test");
        TurnOffUpdateCheck(myHome.Home());
    }
    void TearDown() override {
        myApp.reset();
        for (const char *name : {"Backup", "Photos"}) umount2((myDir / name).c_str(), MNT_DETACH);
    }

    std::unique_ptr<ChildProgram> Launch() { return LaunchProgram(myDisplay.Name(), myBus.Address()); }

    TempHome myHome;
    TempDir myDir;
    PrivateBus myBus;
    VirtualDisplay myDisplay{1024, 768};
    std::optional<XApplication> myApp;
};

TEST_F(ProtectProgramTest, ThePageListsTheVolumesAndTheKeyboardReachesBothSheets) {
    for (const char *name : {"Backup", "Photos"}) MountExt4(myDir / (std::string(name) + ".img"), myDir / name);
    const std::string shared = myDir / "Backup/.Trovemark";
    WriteItem(shared + "/" + std::to_string(getuid()) + ".plist", SettingsText(true));
    chmod(shared.c_str(), 01777);

    auto program = Launch();
    const std::string window = AwaitMainWindow();
    ASSERT_FALSE(window.empty()) << NoMainWindow(*program);
    // No window manager: the window takes the keyboard when told.
    Xdotool({"windowfocus", "--sync", window});
    EXPECT_TRUE(KeepScreen(kArtefacts, "protect-page-volumes.png", DrawnIn(window)));

    // The volume list has the focus on the Protect page, at its first row: one down is Backup.
    Xdotool({"key", "Down", "Return"});
    std::string sheet;
    EXPECT_TRUE(WaitUntil([&] { return !(sheet = WindowOfSize(program->Pid(), {532, 223})).empty(); })) << "no volume sheet";
    EXPECT_TRUE(KeepScreen(kArtefacts, "protect-volume-sheet.png", DrawnIn(sheet)));
    Xdotool({"key", "Escape"});
    EXPECT_TRUE(WaitUntil([&] { return WindowOfSize(program->Pid(), {532, 223}).empty(); }));
    EXPECT_NE(ReadFile(shared + "/" + std::to_string(getuid()) + ".plist").find("<true/>"), std::string::npos)
        << "Escape cancels";

    Xdotool({"windowfocus", "--sync", window});
    Xdotool({"key", "ctrl+alt+q"});
    EXPECT_TRUE(WaitUntil([&] { return !(sheet = WindowOfSize(program->Pid(), {462, 127})).empty(); }))
        << "no uninstall sheet";
    EXPECT_TRUE(KeepScreen(kArtefacts, "protect-uninstall-sheet.png", DrawnIn(sheet)));
    Xdotool({"key", "Escape"});
    EXPECT_TRUE(WaitUntil([&] { return WindowOfSize(program->Pid(), {462, 127}).empty(); }));

    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitForExit(), 0);
}

}  // namespace
