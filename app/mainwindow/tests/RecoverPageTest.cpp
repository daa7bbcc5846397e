// The Recover page on the offscreen platform over a real home Trash: deleted items as the
// agent leaves them (trashed with gio, preserved by hard links with records that carry
// their alias, the Trash emptied with trash-cli) are listed, sorted and sent back to the Trash
// by the real library, one at a time; the last one is revealed in a stand-in file manager on
// the test's private bus.
#include "WindowTest.h"

#include "DeletedEntries.h"
#include "DeletedItemOrder.h"
#include "DeletedItemTexts.h"
#include "FileManagerStandIn.h"
#include "Listbox.h"
#include "StartupVolume.h"
#include "controls/PageSettings.h"

#include "BusSupport.h"
#include "ChildProcess.h"
#include "TrovemarkData.h"

#include "controls/PillButton.h"
#include "model/DeletedSearch.h"
#include "shell/Sounds.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QUuid>

#include <filesystem>

#include <glib.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

const std::string kArtefacts = TM_BINARY_DIR "/test-artefacts/mainwindow";

using namespace mainwindowtest;
using namespace testsupport;
using mainwindow::Listbox;

class RecoverPageTest : public WindowTest {
protected:
    static void SetUpTestSuite() {
        WindowTest::SetUpTestSuite();
        SessionBus();
        // Volumes mounted here are seen by this test alone.
        isolated = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }
    static inline bool isolated = false;

    void SetUp() override {
        WindowTest::SetUp();
        Preferences::SetPlaySound(true);
        Preferences::SetRevealItems(true);
    }

    // A deleted item as the agent leaves it: trashed with gio, preserved by a hard link
    // in an entry of "Deleted" with its record, and then emptied from the Trash (EmptyTrash).
    // Answers the path it was deleted from.
    // On a volume, `top` is its root and `trash` its Trash's files/.
    // A `name` of "folder/file" deletes the folder holding that file.
    std::string Deleted(const std::string &path, const std::string &contents, double secondsAgo,
                        const std::string &top = {}, const std::string &trash = {}) {
        const std::string name = path.substr(0, path.find('/'));
        const std::string work = (top.empty() ? myHome.Home() : top) + "/work/";
        WriteItem(work + path, contents);
        const std::string original = work + name;
        EXPECT_EQ(testsupport::Run({"gio", "trash", original}).status, 0);
        const std::string trashed = (trash.empty() ? myHome.TrashFiles() : trash) + "/" + name;
        const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        const std::string entry =
            (top.empty() ? Items() : top + "/.Trovemark/" + std::to_string(getuid()) + "/Deleted") + "/" + uuid;
        MakeDirs(entry);
        const bool folder = name != path;
        if (folder) EXPECT_EQ(testsupport::Run({"cp", "-al", trashed, entry + "/" + name}).status, 0);
        else EXPECT_EQ(link(trashed.c_str(), (entry + "/" + name).c_str()), 0);
        struct stat st;
        lstat(trashed.c_str(), &st);
        TrovemarkData record;
        record.SetName(name);
        record.SetDirectory(folder);
        record.SetSize(double(contents.size()));
        record.SetNodeID(uint32_t(st.st_ino));
        record.SetOriginal(trashed);
        record.SetDateDeleted(CFAbsoluteTimeGetCurrent() - secondsAgo);
        EXPECT_TRUE(record.Save(entry + "/" + uuid + ".plist"));
        myEntries[name] = entry;
        return original;
    }
    void EmptyTrash() { EXPECT_EQ(testsupport::Run({"trash-empty"}).status, 0); }

    std::string Items() const { return myHome.Home() + "/.TrovemarkItems/Deleted"; }

    // The window on the Recover page with the list of its first search.
    MainWin &RecoverPage() {
        MainWin &window = Opened();
        // Its move ended: a size set before would be undone by it.
        ShowPage(window, [&] { window.SetPageIndex(1); });
        EXPECT_TRUE(SpinUntil([&] { return window.ItemBox()->isEnabled(); }));
        return window;
    }

    static QStringList Names(MainWin &window) {
        QStringList names;
        for (int row = 0; row < window.ItemBox()->topLevelItemCount(); ++row)
            names << window.ItemBox()->topLevelItem(row)->text(0);
        return names;
    }

    static void Select(MainWin &window, const std::vector<int> &rows) {
        window.ItemBox()->clearSelection();
        for (int row : rows) window.ItemBox()->topLevelItem(row)->setSelected(true);
    }

    // Runs until the list shows again after a run.
    static bool RunEnded(MainWin &window) {
        return SpinUntil([&] { return window.ItemBox()->isEnabled() && !window.CountLabel()->isHidden(); }, 10000);
    }

    // Runs until the sound worker has finished exactly one play more than it had at `before`.
    static bool OnePlayAfter(const shell::testing::PlayCounts &before) {
        return SpinUntil([&] {
            const auto now = shell::testing::FinishedPlays();
            return now.played + now.silent == before.played + before.silent + 1;
        });
    }

    // The message that tells which items stayed after a run; null when none is shown.
    static QMessageBox *StayedMessage(MainWin &window) {
        return window.findChild<QMessageBox *>("StayedItemsMessage");
    }

    std::string TrashInfo(const std::string &name) const {
        return ReadFile(myHome.Trash() + "/info/" + name + ".trashinfo");
    }

    FileManagerStandIn myFileManager{SessionBus().Address()};
    std::map<std::string, std::string> myEntries;  // name -> entry folder
};

TEST_F(RecoverPageTest, TheListShowsEachItemWithItsNameVolumeSizeAndDate) {
    Deleted("report.txt", std::string(3000, 'r'), 60);
    Deleted("notes.txt", "n", 120);
    EmptyTrash();
    MainWin &window = RecoverPage();
    Listbox &box = *window.ItemBox();
    EXPECT_EQ(window.CountLabel()->text(), "2 items found");
    ASSERT_EQ(box.topLevelItemCount(), 2);
    // By date, newest first, as stored by default.
    EXPECT_EQ(Names(window), (QStringList{"report.txt", "notes.txt"}));
    const QTreeWidgetItem *row = box.topLevelItem(0);
    EXPECT_EQ(row->text(1), framework::StartupVolumeName());
    EXPECT_EQ(row->text(2), "3 KB");
    EXPECT_TRUE(row->text(3).startsWith("Today, ")) << row->text(3).toStdString();
    EXPECT_TRUE(row->isSelected()) << "the first row is selected";
    EXPECT_FALSE(window.RecoverButton()->isVisible());
    EXPECT_EQ(window.RecoverButton()->caption(), "Send Back to Trash");

    Select(window, {0, 1});
    EXPECT_TRUE(window.RecoverButton()->isVisible());
    EXPECT_TRUE(window.RecoverButton()->isEnabled());
    EXPECT_EQ(window.DeletedDetail()->text(), "2 items selected.");
    EXPECT_TRUE(window.DeletedDetail()->font().bold());
    Select(window, {1});
    EXPECT_FALSE(window.RecoverButton()->isVisible());
    EXPECT_EQ(window.DeletedDetail()->text(), "Double-click any item to send it back to the Trash.");
    EXPECT_FALSE(window.DeletedDetail()->font().bold());

    // Even rows are shaded, odd ones keep the list's background.
    for (const int r : {0, 1}) {
        QImage cell(40, 22, QImage::Format_RGB32);
        cell.fill(Qt::white);
        QPainter g(&cell);
        g.setClipRect(cell.rect());
        EXPECT_FALSE(window.ItemBox_CellBackgroundPaint(&box, &g, r, 2));
        EXPECT_EQ(cell.pixelColor(20, 10), r == 0 ? QColor(237, 243, 254) : QColor(Qt::white)) << r;
    }
}

TEST_F(RecoverPageTest, EachColumnSortsBothWaysIsStoredAndTheSelectionStaysThroughARefresh) {
    Deleted("b.txt", std::string(10, 'b'), 300);
    Deleted("a.txt", std::string(2000, 'a'), 100);
    Deleted("c.txt", "c", 200);
    EmptyTrash();
    MainWin &window = RecoverPage();
    Listbox &box = *window.ItemBox();
    const struct {
        int column;
        QStringList ascending;
    } cases[] = {{0, {"a.txt", "b.txt", "c.txt"}}, {2, {"c.txt", "b.txt", "a.txt"}}, {3, {"b.txt", "c.txt", "a.txt"}}};
    for (const auto &c : cases) {
        for (const int direction : {1, -1}) {
            box.SetColumnSortDirection(c.column, direction);
            window.ItemBox_SortColumn(&box, c.column);
            QStringList expected = c.ascending;
            if (direction < 0) std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(Names(window), expected) << c.column << " " << direction;
            EXPECT_EQ(Preferences::ItemHeadingIndex(), c.column);
            EXPECT_EQ(Preferences::ItemSortDirection(), direction);
        }
    }
    // The selection follows its rows through a sort; after a refresh the item of the first
    // selected row, b.txt, is selected alone, found again by node ID.
    box.SetColumnSortDirection(0, -1);
    window.ItemBox_SortColumn(&box, 0);
    Select(window, {0, 1});  // c, then b
    box.SetColumnSortDirection(0, 1);
    window.ItemBox_SortColumn(&box, 0);
    ASSERT_EQ(Names(window), (QStringList{"a.txt", "b.txt", "c.txt"}));
    EXPECT_FALSE(box.topLevelItem(0)->isSelected());
    EXPECT_TRUE(box.topLevelItem(1)->isSelected());
    EXPECT_TRUE(box.topLevelItem(2)->isSelected());
    window.RefreshButton_Action(window.RefreshButton());
    EXPECT_FALSE(box.isEnabled()) << "busy while it searches";
    ASSERT_TRUE(RunEnded(window));
    ASSERT_EQ(box.selectedItems().size(), 1);
    EXPECT_EQ(box.selectedItems().front()->text(0), "b.txt");
}

// Hundreds of items, with names apart only in case, dates shared or less than 2 seconds apart
// and sizes shared, show row by row as they always did: in the order of the column's
// comparison, sorted stably from the order found, each cell with the item's own text.
TEST_F(RecoverPageTest, ManyRowsShowInTheOrderAndWithTheTextsTheyAlwaysHad) {
    const double now = deletedentries::Now();
    for (int i = 0; i < 400; ++i) {
        const std::string name = (i % 3 ? "Item " : "item ") + std::to_string(i % 150) + (i % 7 ? ".txt" : "");
        deletedentries::WriteEntry(Items(), {.name = name, .size = double(i % 40) * 1000,
                                             .timestamp = now - double(i % 60) * 1.5 - (i % 5) * 86400});
    }
    MainWin &window = RecoverPage();
    Listbox &box = *window.ItemBox();
    ASSERT_EQ(box.topLevelItemCount(), 400);
    model::DeletedSearch search;
    search.Start();
    search.Wait();
    // The rows as they were made: a stable sort of the rows before, by the comparison.
    std::vector<std::shared_ptr<model::DeletedItem>> items;
    for (int32_t i = 0; i < search.Count(); ++i) items.push_back(search.Item(i));
    const auto expectSorted = [&](int column, int direction) {
        const mainwindow::DeletedItemOrder order(items, column);
        std::stable_sort(items.begin(), items.end(),
                         [&](const auto &a, const auto &b) { return order.Compare(*a, *b) * direction < 0; });
        for (int row = 0; row < 400; ++row) {
            const QTreeWidgetItem *cell = box.topLevelItem(row);
            const auto &item = *items[size_t(row)];
            const QStringList expected = {item.DisplayName(), item.Location()->Name(),
                                          mainwindow::FormatBytes(item.Size()), item.DateDeleted()};
            const QStringList shown = {cell->text(0), cell->text(1), cell->text(2), cell->text(3)};
            ASSERT_EQ(shown, expected) << "column " << column << ", direction " << direction << ", row " << row;
        }
    };
    expectSorted(box.HeadingIndex(), box.ColumnSortDirection(box.HeadingIndex()));
    for (const int column : {0, 1, 2, 3}) {
        for (const int direction : {1, -1}) {
            box.SetColumnSortDirection(column, direction);
            window.ItemBox_SortColumn(&box, column);
            expectSorted(column, direction);
        }
    }
    EXPECT_EQ(window.CountLabel()->text(), "400 items found");
}

// A list filled behind another page leaves the keyboard on that page; on its own page the
// list takes it.
TEST_F(RecoverPageTest, TheListTakesTheKeyboardOnlyOnItsOwnPage) {
    Deleted("a.txt", "a", 10);
    EmptyTrash();
    MainWin &window = Opened();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(SpinUntil([&] { return window.ItemBox()->isEnabled(); }));
    EXPECT_FALSE(window.ItemBox()->hasFocus());
    window.SetPageIndex(1);
    window.RefreshButton_Action(window.RefreshButton());
    ASSERT_TRUE(RunEnded(window));
    EXPECT_TRUE(window.ItemBox()->hasFocus());
}

// Icons are made for the rows that are shown, as they are painted.
TEST_F(RecoverPageTest, IconsAreMadeForTheRowsShownOnly) {
    for (int i = 0; i < 60; ++i) Deleted("item" + std::to_string(i), "x", i);
    EmptyTrash();
    MainWin &window = RecoverPage();
    Listbox &box = *window.ItemBox();
    ASSERT_EQ(box.topLevelItemCount(), 60);
    EXPECT_TRUE(SpinUntil([&] { return !box.topLevelItem(0)->icon(0).isNull(); }));
    EXPECT_TRUE(box.topLevelItem(59)->icon(0).isNull());
    box.scrollToBottom();
    EXPECT_TRUE(SpinUntil([&] { return !box.topLevelItem(59)->icon(0).isNull(); }));
}

TEST_F(RecoverPageTest, ReturnSendsOneItemBackWhereItWasDeletedFromAndRevealsIt) {
    const std::string original = Deleted("report 1.txt", "contents", 60);
    Deleted("other.txt", "o", 120);
    EmptyTrash();
    MainWin &window = RecoverPage();
    ASSERT_EQ(Names(window).front(), "report 1.txt");
    Select(window, {0});
    QTest::keyClick(window.ItemBox(), Qt::Key_Return);
    EXPECT_FALSE(window.ItemBox()->isEnabled()) << "busy while it runs";
    EXPECT_FALSE(window.RecoverButton()->isVisible());
    ASSERT_TRUE(RunEnded(window));

    EXPECT_EQ(ReadFile(myHome.TrashFiles() + "/report 1.txt"), "contents");
    EXPECT_NE(TrashInfo("report 1.txt").find("\nPath=" + myHome.Home() + "/work/report%201.txt\n"), std::string::npos)
        << TrashInfo("report 1.txt");
    const CommandResult list = testsupport::Run({"trash-list"});
    EXPECT_NE(list.output.find(" " + original + "\n"), std::string::npos) << list.output;
    EXPECT_FALSE(Exists(myEntries["report 1.txt"])) << "its entry folder is gone";
    EXPECT_TRUE(Exists(myEntries["other.txt"]));
    EXPECT_EQ(Names(window), QStringList{"other.txt"});
    EXPECT_EQ(window.CountLabel()->text(), "1 item found");
    EXPECT_TRUE(PumpUntil([&] { return myFileManager.Calls().size() == 1; }));
    EXPECT_EQ(myFileManager.Calls(), (std::vector<std::vector<std::string>>{
                                         {"file://" + myHome.TrashFiles() + "/report%201.txt"}}));
}

// Rows are sent back from the last selected up; the first selected row's item is revealed.
// A trigger while the run goes is ignored.
TEST_F(RecoverPageTest, ThreeItemsGoBackOneAtATimeAndTheFirstRowIsRevealed) {
    for (const char *name : {"a", "b", "c", "d", "e"}) Deleted(name, name, 10);
    EmptyTrash();
    MainWin &window = RecoverPage();
    window.ItemBox_SortColumn(window.ItemBox(), 0);
    if (Names(window).front() != "a") window.ItemBox_SortColumn(window.ItemBox(), 0);
    ASSERT_EQ(Names(window), (QStringList{"a", "b", "c", "d", "e"}));
    Select(window, {1, 2, 4});
    QTest::mouseClick(window.RecoverButton(), Qt::LeftButton);
    // During the run: another selection and every trigger are ignored.
    Select(window, {0});
    window.ItemBox_DoubleClick(window.ItemBox());
    EXPECT_TRUE(window.ItemBox_KeyDown(window.ItemBox(), " "));
    ASSERT_TRUE(RunEnded(window));
    EXPECT_EQ(Names(window), (QStringList{"a", "d"}));
    for (const char *name : {"b", "c", "e"}) {
        EXPECT_TRUE(Exists(myHome.TrashFiles() + "/" + name)) << name;
        EXPECT_FALSE(Exists(myEntries[name])) << name;
    }
    EXPECT_TRUE(PumpUntil([&] { return myFileManager.Calls().size() == 1; }));
    Spin(200);
    EXPECT_EQ(myFileManager.Calls(),
              (std::vector<std::vector<std::string>>{{"file://" + myHome.TrashFiles() + "/b"}}));
}

TEST_F(RecoverPageTest, AMoveThatFailsKeepsTheCopyAndItsEntryAndTheRunGoesOn) {
    for (const char *name : {"a", "b", "c"}) Deleted(name, name, 10);
    EmptyTrash();
    MainWin &window = RecoverPage();
    window.ItemBox_SortColumn(window.ItemBox(), 0);
    if (Names(window).front() != "a") window.ItemBox_SortColumn(window.ItemBox(), 0);
    ASSERT_EQ(Names(window), (QStringList{"a", "b", "c"}));
    // The copy of "a", the last one taken, is gone: nothing is revealed.
    ASSERT_EQ(unlink((myEntries["a"] + "/a").c_str()), 0);
    const auto plays = shell::testing::FinishedPlays();
    Select(window, {0, 1, 2});
    window.RecoverButton_ButtonAction(window.RecoverButton());
    ASSERT_TRUE(RunEnded(window));
    EXPECT_EQ(Names(window), QStringList{});
    EXPECT_TRUE(Exists(myEntries["a"])) << "the entry whose move failed stays";
    for (const char *name : {"b", "c"}) EXPECT_TRUE(Exists(myHome.TrashFiles() + "/" + name)) << name;
    EXPECT_TRUE(OnePlayAfter(plays)) << "the sound plays once";
    Spin(200);
    EXPECT_TRUE(myFileManager.Calls().empty()) << "the last move failed";
    // The user is told which item stayed, and why.
    QMessageBox *message = StayedMessage(window);
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), "1 item could not be sent back to the Trash.");
    EXPECT_TRUE(message->informativeText().contains(QString::fromUtf8("“a”: it is no longer there.")))
        << message->informativeText().toStdString();
    QTest::keyClick(message, Qt::Key_Return);
    EXPECT_TRUE(SpinUntil([&] { return !StayedMessage(window); })) << "closed from the keyboard";
}

TEST_F(RecoverPageTest, WhenTheTrashRefusesEveryItemStaysTheSoundPlaysAndTheUserIsToldWhich) {
    for (const char *name : {"a", "b"}) Deleted(name, name, 10);
    EmptyTrash();
    // A Trash whose files/ is a link is refused.
    const std::string files = myHome.TrashFiles();
    ASSERT_EQ(rename(files.c_str(), (files + "-real").c_str()), 0);
    ASSERT_EQ(symlink((files + "-real").c_str(), files.c_str()), 0);
    MainWin &window = RecoverPage();
    const auto plays = shell::testing::FinishedPlays();
    Select(window, {0, 1});
    window.RecoverButton_ButtonAction(window.RecoverButton());
    ASSERT_TRUE(RunEnded(window));
    EXPECT_EQ(Names(window).size(), 2);
    for (const char *name : {"a", "b"}) {
        EXPECT_TRUE(Exists(myEntries[name] + "/" + name)) << name;
        EXPECT_FALSE(Exists(files + "-real/" + name)) << name;
    }
    EXPECT_TRUE(OnePlayAfter(plays)) << "the run's end sounds, also when nothing went back";
    Spin(300);
    EXPECT_TRUE(myFileManager.Calls().empty());
    QMessageBox *message = StayedMessage(window);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "2 items could not be sent back to the Trash.");
    for (const char *name : {"a", "b"})
        EXPECT_TRUE(message->informativeText().contains(QString::fromUtf8("“%1”: ").arg(name)))
            << message->informativeText().toStdString();
    std::filesystem::create_directories(kArtefacts);
    EXPECT_TRUE(message->grab().save(QString::fromStdString(kArtefacts + "/recover-stayed-items.png")));
}

// The run's end plays the sound the user chose, the Trash's for any other choice, and none
// when sounds are off.
TEST_F(RecoverPageTest, TheRunEndsWithTheChosenSound) {
    const struct {
        const char *choice;
        bool play;
        shell::SoundPtr (*sound)();
    } cases[] = {
        {"moved", true, shell::ItemMovedSound},   {"recovered", true, shell::ItemRecoveredSound},
        {"trashed", true, shell::ItemTrashedSound}, {"", true, shell::ItemTrashedSound},
        {"beep", true, shell::ItemTrashedSound},  {"moved", false, nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i) Deleted("item " + std::to_string(i), "x", 10);
    EmptyTrash();
    MainWin &window = RecoverPage();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(testing::Message() << "\"" << c.choice << "\", sounds " << (c.play ? "on" : "off"));
        Preferences::SetRecoverSound(c.choice);
        Preferences::SetPlaySound(c.play);
        const int row = int(Names(window).indexOf(QString::fromStdString("item " + std::to_string(i))));
        ASSERT_GE(row, 0);
        Select(window, {row});
        const auto plays = shell::testing::FinishedPlays();
        QTest::keyClick(window.ItemBox(), Qt::Key_Return);
        ASSERT_TRUE(RunEnded(window));
        if (c.play) {
            EXPECT_TRUE(OnePlayAfter(plays));
            EXPECT_EQ(shell::testing::LastPlayed(), c.sound().get());
        } else {
            Spin(300);
            const auto now = shell::testing::FinishedPlays();
            EXPECT_EQ(now.played + now.silent, plays.played + plays.silent) << "nothing plays";
        }
    }
}

// On a volume the copy goes back to the volume's own Trash, whose .trashinfo names the place
// it was deleted from relative to the volume's root.
TEST_F(RecoverPageTest, AnItemOfAVolumeGoesBackToTheVolumesTrash) {
    if (!isolated) GTEST_SKIP() << "needs root, for a mount namespace of its own";
    TempDir scratch;
    const std::string volume = scratch / "Stick";
    MountExt4(scratch / "stick.img", volume);
    const std::string shared = volume + "/.Trovemark";
    ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
    const std::string trash = volume + "/.Trash-" + std::to_string(getuid()) + "/files";
    const std::string original = Deleted("photo.jpg", "p", 10, volume, trash);
    EmptyTrash();
    MainWin &window = RecoverPage();
    ASSERT_EQ(Names(window), QStringList{"photo.jpg"});
    EXPECT_EQ(window.ItemBox()->topLevelItem(0)->text(1), "Stick");
    QTest::keyClick(window.ItemBox(), Qt::Key_Return);
    ASSERT_TRUE(RunEnded(window));
    EXPECT_EQ(ReadFile(trash + "/photo.jpg"), "p");
    EXPECT_NE(ReadFile(trash + "/../info/photo.jpg.trashinfo").find("\nPath=work/photo.jpg\n"), std::string::npos)
        << ReadFile(trash + "/../info/photo.jpg.trashinfo");
    EXPECT_FALSE(Exists(myEntries["photo.jpg"]));
    const CommandResult list = testsupport::Run({"trash-list"});
    EXPECT_NE(list.output.find(" " + original + "\n"), std::string::npos) << list.output;
    EXPECT_EQ(Names(window), QStringList{});
    window.hide();
    testsupport::Run({"umount", "-l", volume});
}

// A volume mounted elsewhere than where the item was deleted: moved to another mount point,
// or left mounted at its second one only. The .trashinfo still names the place below the
// volume's root, so trash-cli restores the item there, wherever the volume is now.
TEST_F(RecoverPageTest, AnItemGoesBackToItsPlaceOnAVolumeNowMountedElsewhere) {
    if (!isolated) GTEST_SKIP() << "needs root, for a mount namespace of its own";
    for (const bool secondMountStays : {false, true}) {
        SCOPED_TRACE(secondMountStays ? "its second mount point stays" : "mounted again elsewhere");
        TempDir scratch;
        const std::string stick = scratch / "STICK", now = scratch / "STICK2";
        MountExt4(scratch / "stick.img", stick);
        if (secondMountStays) {
            MakeDirs(now);
            RunOrThrow({"mount", "--bind", stick, now});
        }
        const std::string shared = stick + "/.Trovemark";
        ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
        const std::string trash = "/.Trash-" + std::to_string(getuid());
        Deleted("photo.jpg", "p", 10, stick, stick + trash + "/files");
        EmptyTrash();
        RunOrThrow({"umount", stick});
        if (!secondMountStays) {
            MakeDirs(now);
            RunOrThrow({"mount", "-o", "loop", scratch / "stick.img", now});
        }

        MainWin &window = RecoverPage();
        ASSERT_EQ(Names(window), QStringList{"photo.jpg"});
        EXPECT_EQ(window.ItemBox()->topLevelItem(0)->text(1), "STICK2");
        QTest::keyClick(window.ItemBox(), Qt::Key_Return);
        ASSERT_TRUE(RunEnded(window));
        const std::string info = ReadFile(now + trash + "/info/photo.jpg.trashinfo");
        EXPECT_NE(info.find("\nPath=work/photo.jpg\n"), std::string::npos) << info;
        const CommandResult restore = testsupport::Run({"trash-restore", now + "/work/"}, "0\n");
        EXPECT_EQ(restore.status, 0) << restore.output;
        EXPECT_EQ(ReadFile(now + "/work/photo.jpg"), "p") << restore.output;
        CloseWindow();
        testsupport::Run({"umount", "-l", now});
    }
}

// Names of any bytes go back under those bytes: the .trashinfo names the place they were
// deleted from, the entry folder goes, and the file manager is asked to show the item by a
// URI that percent-encodes its bytes. Each row shows the whole name on one line, control
// characters escaped. Every way of sending an item back is taken in turn.
TEST_F(RecoverPageTest, NamesOfAnyBytesGoBackUnderTheirBytes) {
    const std::string kLongName = std::string(251, '\xfc') + ".txt";  // 255 bytes, in a folder
    const struct {
        const char *what;
        std::string path;  // below work/; "folder/file" deletes the folder
        QString shown;
    } cases[] = {
        {"Latin-1 bytes", "caf\xe9.txt", QString::fromUtf8("caf\uFFFD.txt")},
        {"a newline", "two\nlines.txt", "two\\nlines.txt"},
        {"a tab", "tab\there.txt", "tab\\there.txt"},
        {"a lone continuation byte", "lone\x80.txt", QString::fromUtf8("lone\uFFFD.txt")},
        {"a name of 255 bytes", "long names\xe0/" + kLongName, QString::fromUtf8("long names\uFFFD")},
        {"a right-to-left override", "invoice\xe2\x80\xaetxt.exe", "invoice\\u202Etxt.exe"},
    };
    for (const auto &c : cases) Deleted(c.path, "contents of " + c.path, 10);
    EmptyTrash();
    MainWin &window = RecoverPage();
    window.resize(900, 560);
    window.ItemBox_SortColumn(window.ItemBox(), 0);
    EXPECT_TRUE(SpinUntil([&] { return window.Panel()->CurrentPage()->PageWidth() == 900 && !window.Panel()->IsBusy(); }));
    std::filesystem::create_directories(kArtefacts);
    EXPECT_TRUE(window.grab().save(QString::fromStdString(kArtefacts + "/recover-page-odd-names.png")));

    // Double-click, Space, Return, and the accessible press of each row's cell followed by the
    // accessible press of the button with the next row, in turn.
    const std::function<void(int row)> ways[] = {
        [&](int row) {
            const QRect cell = window.ItemBox()->visualItemRect(window.ItemBox()->topLevelItem(row));
            QTest::mouseClick(window.ItemBox()->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(window.ItemBox()->viewport(), Qt::LeftButton, {}, cell.center());
        },
        [&](int row) {
            Select(window, {row});
            QTest::keyClick(window.ItemBox(), Qt::Key_Space);
        },
        [&](int row) {
            Select(window, {row});
            QTest::keyClick(window.ItemBox(), Qt::Key_Return);
        },
        [&](int row) {
            window.ItemBox()->clearSelection();
            QAccessibleInterface *list = QAccessible::queryAccessibleInterface(window.ItemBox());
            ASSERT_TRUE(list && list->tableInterface());
            QAccessibleInterface *cell = list->tableInterface()->cellAt(row, 0);
            ASSERT_TRUE(cell && cell->actionInterface());
            cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
            EXPECT_TRUE(window.ItemBox()->topLevelItem(row)->isSelected());
            QTest::keyClick(window.ItemBox(), Qt::Key_Return);
        },
    };
    size_t way = 0;
    for (const auto &c : cases) {
        const std::string name = c.path.substr(0, c.path.find('/'));
        const QStringList names = Names(window);
        const int row = int(names.indexOf(c.shown));
        ASSERT_GE(row, 0) << c.what << ": " << names.join(" | ").toStdString();
        const size_t calls = myFileManager.Calls().size();
        ways[way++ % std::size(ways)](row);
        ASSERT_TRUE(RunEnded(window)) << c.what;

        const std::string original = myHome.Home() + "/work/" + name;
        // Every byte as it is: "caf\xe9" is "caf%E9", never the U+FFFD a decoding would make.
        const QByteArray path = QByteArray::fromStdString(original).toPercentEncoding("/");
        EXPECT_NE(TrashInfo(name).find("\nPath=" + path.toStdString() + "\n"), std::string::npos)
            << c.what << ": " << TrashInfo(name);
        EXPECT_EQ(ReadFile(myHome.TrashFiles() + "/" + c.path), "contents of " + c.path) << c.what;
        EXPECT_FALSE(Exists(myEntries[name])) << c.what << ": its entry folder is gone";
        EXPECT_FALSE(Names(window).contains(c.shown)) << c.what;
        ASSERT_TRUE(PumpUntil([&] { return myFileManager.Calls().size() == calls + 1; })) << c.what;
        const std::string uri = myFileManager.Calls().back().at(0);
        EXPECT_TRUE(std::all_of(uri.begin(), uri.end(), [](char b) { return b > ' ' && b < 0x7f; }))
            << c.what << ": " << uri;
        gchar *file = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
        EXPECT_EQ(file ? std::string(file) : "", myHome.TrashFiles() + "/" + name) << c.what << ": " << uri;
        g_free(file);
    }
}

// The button, pressed through its accessible action as a screen reader does, sends the
// selected rows back as a click does.
TEST_F(RecoverPageTest, TheButtonWorksThroughItsAccessibleAction) {
    for (const char *name : {"a", "b", "c"}) Deleted(name, name, 10);
    EmptyTrash();
    MainWin &window = RecoverPage();
    window.ItemBox_SortColumn(window.ItemBox(), 0);
    if (Names(window).front() != "a") window.ItemBox_SortColumn(window.ItemBox(), 0);
    Select(window, {0, 2});
    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(window.RecoverButton());
    ASSERT_TRUE(button && button->actionInterface());
    EXPECT_TRUE(button->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // An accessible press answers at once and acts a moment later.
    EXPECT_TRUE(SpinUntil([&] { return Names(window) == QStringList{"b"}; }, 10000)) << Names(window).join(" ").toStdString();
    ASSERT_TRUE(RunEnded(window));
    for (const char *name : {"a", "c"}) EXPECT_EQ(ReadFile(myHome.TrashFiles() + "/" + name), name);
}

}  // namespace
