// The main window as a user sees it: the built program under an X server of the test's own,
// on a private session bus, in a temporary HOME. The Protect page shows first; the Recover and
// Preferences pages come with the events the agent's menu sends ("tvrv", "tvpf"). A picture of
// each page is kept in build/test-artefacts/mainwindow.
#include "ProgramTestSupport.h"

#include <BusSupport.h>
#include <ChildProgram.h>
#include <TestSupport.h>
#include <VirtualDisplay.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

namespace {

using namespace programtest;
using testsupport::WaitUntil;

const std::string kArtefacts = TM_BINARY_DIR "/test-artefacts/mainwindow";
constexpr const char *kID = "com.quorvex.Trovemark";

class MainWindowProgramTest : public ::testing::Test {
protected:
    void SetUp() override { TurnOffUpdateCheck(myHome.Home()); }

    std::unique_ptr<testsupport::ChildProgram> Launch() { return LaunchProgram(myDisplay.Name(), myBus.Address()); }

    // The window's picture, kept under that name; answers it.
    QImage Keep(const std::string &window, const std::string &name) {
        const QImage shot = testsupport::SettledPicture(
            [&] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(GeometryOf(window)); });
        std::filesystem::create_directories(kArtefacts);
        EXPECT_TRUE(testsupport::KeptPicture(shot, kArtefacts + "/" + name));
        return shot;
    }

    testsupport::TempHome myHome;
    testsupport::PrivateBus myBus;
    testsupport::VirtualDisplay myDisplay{1024, 768};
    XApplication myApp{myDisplay.Name(), "mainwindow_program_test"};  // the test reads the screen through it
};

TEST_F(MainWindowProgramTest, EachPageShowsAtItsSizeWithItsControls) {
    auto program = Launch();
    const std::string window = AwaitMainWindow();
    ASSERT_FALSE(window.empty()) << NoMainWindow(*program);

    events::EventBus sender(myBus.Address());
    const struct {
        const char *name;
        std::string eventClass;  // empty: the page the first start shows
        int width;
    } pages[] = {
        {"protect-page.png", "", 396},
        {"recover-page.png", "tvrv", 785},
        {"preferences-page.png", "tvpf", 386},
    };
    for (const auto &page : pages) {
        SCOPED_TRACE(page.name);
        if (!page.eventClass.empty()) {
            ASSERT_TRUE(sender.SendLast(kID, page.eventClass, page.eventClass));
        }
        EXPECT_TRUE(WaitUntil([&] { return GeometryOf(window).width() == page.width; }));
        Keep(window, page.name);
    }
    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitForExit(), 0);
}

}  // namespace
