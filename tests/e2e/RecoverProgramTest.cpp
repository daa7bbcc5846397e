// The Recover page as a user works it: the built program and the real agent under an X server
// of the test's own, on a private session bus, in a temporary HOME. Files are trashed and the
// Trash emptied with trash-cli; the user opens the Recover page, clicks a row and presses
// Return (real X input, xdotool), and the file is back in the Trash. A picture of the page with
// its items is kept in build/test-artefacts/recover. A name that is not UTF-8 goes back with its
// exact bytes in the Trash's record of where it came from.
#include "AgentEvents.h"
#include "AgentProcess.h"
#include "AgentTestSupport.h"
#include "BusSupport.h"
#include "FileManagerStandIn.h"

#include "ProgramTestSupport.h"

#include <ChildProgram.h>
#include <VirtualDisplay.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>

using namespace agenttest;
using namespace programtest;
using namespace testsupport;

namespace {

const std::string kArtefacts = TM_BINARY_DIR "/test-artefacts/recover";
const QColor kEvenRow(237, 243, 254);

size_t Recorded(const std::string &folder) {
    size_t count = 0;
    for (const std::string &entry : Entries(folder)) count += Exists(RecordOf(folder, entry));
    return count;
}

class RecoverProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        home.WriteSettings();
        TurnOffUpdateCheck(home.Home());
    }

    QImage Shot(const std::string &window) {
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(GeometryOf(window));
    }

    // Launches the program and clicks its way to the Recover page: the second button of the
    // window's toolbar. Answers the window.
    std::string OpenRecoverPage(std::unique_ptr<ChildProgram> &program) {
        program = LaunchProgram(myDisplay.Name(), bus.Address());
        const std::string window = AwaitMainWindow();
        return !window.empty() && ShowRecoverPage(window) ? window : std::string();
    }

    AgentHome home;
    PrivateBus bus;
    VirtualDisplay myDisplay{1024, 768};
    XApplication myApp{myDisplay.Name(), "e2e_recover_program_test"};
};

// The top of the first row shaded as even rows are, at the middle of the picture; -1 when none.
int FirstShadedRow(const QImage &shot) {
    for (int y = 0; y < shot.height(); ++y)
        if (shot.pixelColor(shot.width() / 2, y) == kEvenRow) return y;
    return -1;
}

TEST_F(RecoverProgramTest, AUserSendsADeletedFileBackToTheTrash) {
    FileManagerStandIn fileManager(bus.Address());
    AgentProcess agent(bus.Address());
    std::vector<std::string> trash = {"trash-put"};
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) trash.push_back(WriteItem(home.Work(name), name));
    RunOk(trash);
    ASSERT_TRUE(WaitUntil([&] { return Recorded(home.Trashed()) == 3; }, std::chrono::seconds(20))) << "not preserved";
    RunOk({"trash-empty"});
    ASSERT_TRUE(WaitUntil([&] { return Recorded(home.Deleted()) == 3; }, std::chrono::seconds(20))) << "not deleted";

    std::unique_ptr<ChildProgram> program;
    const std::string window = OpenRecoverPage(program);
    ASSERT_FALSE(window.empty()) << "not the Recover page";
    // The list: rows 0 (selected) and 1 plain, row 2 shaded. It comes after the agent's
    // answer to the page's scan request, or at the latest 30 seconds after the request.
    QImage shot;
    int shaded = -1;
    const bool listed = WaitUntil(
        [&] {
            shot = Shot(window);
            shaded = FirstShadedRow(shot);
            return shaded > 44;
        },
        std::chrono::seconds(40), std::chrono::milliseconds(250));
    std::filesystem::create_directories(kArtefacts);
    EXPECT_TRUE(KeptPicture(shot, kArtefacts + "/recover-page-items.png"));
    ASSERT_TRUE(listed) << "no list with three rows";

    // Row 1, then Return: by date, newest first, and by name within one deletion: c, b, a. The
    // list takes no click while it searches again (a volume mounted elsewhere, a change the agent
    // tells): a click that shows no row chosen is made again, as a person would.
    const int row1 = shaded - 22 + 11;
    const QColor selected = shot.pixelColor(shot.width() / 2, shaded - 44 + 2);  // row 0's, chosen now
    const PictureCheck rowOneChosen = [&](const QImage &picture) {
        return picture.pixelColor(picture.width() / 2, shaded - 22 + 2) == selected;
    };
    bool chosen = false;
    for (int click = 0; click < 3 && !chosen; ++click) {
        Xdotool({"mousemove", "--window", window, std::to_string(shot.width() / 2), std::to_string(row1), "click", "1"});
        chosen = rowOneChosen(SettledPicture([&] { return Shot(window); }, QImage(), rowOneChosen));
    }
    ASSERT_TRUE(chosen) << "row 1 is not shown chosen";
    Xdotool({"key", "Return"});
    EXPECT_TRUE(WaitUntil([&] { return Exists(home.TrashFiles() + "/b.txt"); }, std::chrono::seconds(20)))
        << "b.txt is not back in the Trash";
    EXPECT_FALSE(Exists(home.TrashFiles() + "/a.txt"));
    EXPECT_FALSE(Exists(home.TrashFiles() + "/c.txt"));
    EXPECT_TRUE(PumpUntil([&] { return !fileManager.Calls().empty(); })) << "not revealed";

    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitForExit(), 0);
}

// A name that is not UTF-8, from the agent's own records: trashed with gio, preserved by the
// agent, the Trash emptied with rm, then sent back with Space. Its .trashinfo names the place
// it was deleted from in that name's own bytes, so a file manager restores it under them.
TEST_F(RecoverProgramTest, ANameThatIsNotUtf8GoesBackWithItsBytesInTheTrashInfo) {
    FileManagerStandIn fileManager(bus.Address());
    AgentProcess agent(bus.Address());
    const std::string name = "caf\xe9.txt";
    RunOk({"gio", "trash", WriteItem(home.Work("docs/" + name), "menu")});
    ASSERT_TRUE(WaitUntil([&] { return Recorded(home.Trashed()) == 1; }, std::chrono::seconds(20))) << "not preserved";
    const std::string info = home.TrashFiles() + "/../info/" + name + ".trashinfo";
    ASSERT_NE(ReadFile(info).find("/docs/caf%E9.txt\n"), std::string::npos) << ReadFile(info);
    RunOk({"rm", "-rf", home.TrashFiles() + "/" + name, info});
    ASSERT_TRUE(WaitUntil([&] { return Recorded(home.Deleted()) == 1; }, std::chrono::seconds(20))) << "not deleted";

    std::unique_ptr<ChildProgram> program;
    const std::string window = OpenRecoverPage(program);
    ASSERT_FALSE(window.empty()) << "not the Recover page";
    // The one row is selected and the list has the keyboard once the list is filled; until
    // then Space does nothing.
    const bool back = WaitUntil(
        [&] {
            Xdotool({"key", "space"});
            return WaitUntil([&] { return Exists(home.TrashFiles() + "/" + name); }, std::chrono::milliseconds(500));
        },
        std::chrono::seconds(40));
    ASSERT_TRUE(back) << "not back in the Trash";
    EXPECT_EQ(ReadFile(home.TrashFiles() + "/" + name), "menu");
    // The Path is made right a moment after the move.
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(info).find("/docs/caf%E9.txt\n") != std::string::npos; }))
        << ReadFile(info);
    EXPECT_EQ(ReadFile(info).find("%EF%BF%BD"), std::string::npos) << ReadFile(info);

    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitForExit(), 0);
}

}  // namespace
