// The volume list of the Protect page with real volumes: ext4 images and btrfs subvolumes
// loop-mounted while the window is open, in the program's own PID and mount namespaces
// (ProcessNamespace.cpp). Its first row is the startup volume with the home folder's settings,
// written on the first run only; the rows follow mounts and unmounts half a second after the
// last, keep the selection, tint the even rows and open the settings sheet.
#include "WindowTest.h"

#include "Listbox.h"
#include "StartupVolume.h"
#include "VolumeSheet.h"

#include "ChildProcess.h"
#include "Premise.h"
#include "ProcessNamespace.h"
#include "Volumes.h"

#include "model/TrovemarkSettings.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>

#include <sys/mount.h>

#include <fstream>
#include <sstream>

namespace {

using namespace mainwindowtest;
using mainwindow::Listbox;
using mainwindow::VolumeSheet;
using testsupport::RunOrThrow;

const QColor kTint(237, 243, 254);

QStringList Names(const Listbox *box) {
    QStringList names;
    for (int row = 0; row < box->topLevelItemCount(); ++row) names << box->topLevelItem(row)->text(0);
    return names;
}

// The selected row's name; empty for none.
QString Selected(const Listbox *box) {
    const QList<QTreeWidgetItem *> selected = box->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text(0);
}

QImage Shot(Listbox *box) {
    box->viewport()->repaint();
    return box->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// How far the picture drawn over the background differs from the cell's pixels at that place.
qint64 Difference(const QImage &shot, QPoint at, const framework::PicturePtr &picture, QColor background) {
    QImage expected(picture->Width(), picture->Height(), QImage::Format_RGB32);
    expected.fill(background);
    QPainter(&expected).drawImage(0, 0, picture->Composed());
    qint64 sum = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const QColor a = shot.pixelColor(at + QPoint(x, y)), b = expected.pixelColor(x, y);
            sum += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        }
    return sum;
}

// The status that a row's second column shows, told by its picture: "Enabled" or "Disabled".
QString PaintedStatus(Listbox *box, int row) {
    const QImage shot = Shot(box);
    const QRect cell = box->visualItemRect(box->topLevelItem(row));
    const QPoint at(box->header()->sectionViewportPosition(1) + 4, cell.top() + 2);
    const QColor background = row % 2 == 0 ? kTint : box->palette().color(QPalette::Base);
    return Difference(shot, at, shell::enabledicon(), background) < Difference(shot, at, shell::disabledicon(), background)
               ? "Enabled"
               : "Disabled";
}

// While it lives, acts on the volume sheet once it shows, noting its check box's caption.
class SheetWatcher {
public:
    explicit SheetWatcher(std::function<void(VolumeSheet &)> act) {
        myTimer.setInterval(10);
        QObject::connect(&myTimer, &QTimer::timeout, [this, act] {
            auto *sheet = dynamic_cast<VolumeSheet *>(QApplication::activeModalWidget());
            if (!sheet || !sheet->isVisible()) return;
            myTimer.stop();
            caption = sheet->ProtectBox()->text();
            act(*sheet);
        });
        myTimer.start();
    }

    QString caption;  // empty while the sheet has not shown

private:
    QTimer myTimer;
};

class VolumeListTest : public WindowTest {
protected:
    void SetUp() override {
        if (!testsupport::InOwnProcessNamespace()) GTEST_SKIP() << "needs root, for PID and mount namespaces of its own";
        WindowTest::SetUp();
    }
    void TearDown() override {
        if (!testsupport::InOwnProcessNamespace()) return;
        WindowTest::TearDown();
        for (const char *name : {"Backup", "Photos", "Music", "Data", "Documents", "btrfs"})
            while (umount2((myDir / name).c_str(), MNT_DETACH) == 0) {
            }
    }

    std::string Volume(const char *name) const { return myDir / name; }
    void Mount(const char *name) { testsupport::MountExt4(myDir / (std::string(name) + ".img"), Volume(name)); }
    // A search of the window's may be reading the volume for a moment; it must let go soon.
    void Unmount(const char *name) {
        ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::Run({"umount", Volume(name)}).status == 0; },
                                           std::chrono::seconds(3)))
            << name << " stays busy";
    }

    // Waits, a second at most, for the list to show these names after the startup volume's.
    static bool ShowsWithinASecond(const Listbox *box, const QStringList &volumes) {
        return SpinUntil([&] { return Names(box) == QStringList{framework::StartupVolumeName()} + volumes; }, 1000);
    }

    testsupport::TempDir myDir;
};

TEST_F(VolumeListTest, TheStartupVolumeRowHoldsTheHomeSettingsWrittenOnTheFirstRunOnly) {
    const std::string file = myHome.Home() + "/.TrovemarkSettings.plist";
    const struct {
        const char *what;
        std::optional<std::string> before;  // the settings file; none for no file
        const char *shown;
    } cases[] = {
        {"no settings file", std::nullopt, "Enabled"},
        {"a file that cannot be read", "not a property list", "Disabled"},
        {"protection off", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                           "\t<key>enabled</key>\n\t<false/>\n\t<key>version</key>\n\t<string>1.0.2</string>\n"
                           "</dict>\n</plist>\n",
         "Disabled"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(file);
        if (c.before) testsupport::WriteFile(file, *c.before);
        MainWin &window = Opened();
        Listbox *box = window.VolumeBox();
        EXPECT_EQ(Names(box), QStringList{framework::StartupVolumeName()}) << "no further volume";
        EXPECT_NE(Names(box)[0], "/");
        EXPECT_EQ(PaintedStatus(box, 0), c.shown);
        if (c.before) {
            EXPECT_EQ(testsupport::ReadFile(file), *c.before) << "left as it was";
        } else {
            const model::TrovemarkSettings home;
            EXPECT_TRUE(home.Exists());
            EXPECT_TRUE(home.Enabled());
            EXPECT_EQ(home.LargeSize(), 1073741824);
            EXPECT_EQ(home.LargeExpiration(), 1800);
            EXPECT_EQ(home.DefaultExpiration(), 86400);
        }
        CloseWindow();
    }
}

TEST_F(VolumeListTest, VolumesComeAndGoWithinASecondAndTheSelectionIsKept) {
    MainWin &window = Opened();
    Listbox *box = window.VolumeBox();
    const QString startup = framework::StartupVolumeName();
    ASSERT_EQ(Names(box), QStringList{startup});

    Mount("Backup");
    EXPECT_TRUE(ShowsWithinASecond(box, {"Backup"}));
    EXPECT_EQ(Selected(box), "") << "nothing was selected";
    EXPECT_EQ(PaintedStatus(box, 1), "Disabled") << "a volume without settings";

    box->setCurrentItem(box->topLevelItem(1));
    Mount("Photos");
    EXPECT_TRUE(ShowsWithinASecond(box, {"Backup", "Photos"}));
    EXPECT_EQ(Selected(box), "Backup");

    box->setCurrentItem(box->topLevelItem(2));
    Unmount("Backup");
    EXPECT_TRUE(ShowsWithinASecond(box, {"Photos"}));
    EXPECT_EQ(Selected(box), "Photos") << "still mounted, at another place";

    Unmount("Photos");
    EXPECT_TRUE(ShowsWithinASecond(box, {}));
    EXPECT_EQ(Selected(box), startup) << "the selected volume went";

    Mount("Backup");
    EXPECT_TRUE(ShowsWithinASecond(box, {"Backup"}));
    EXPECT_EQ(Selected(box), startup) << "row 0 stays selected";

    box->clearSelection();
    Unmount("Backup");
    EXPECT_TRUE(ShowsWithinASecond(box, {}));
    EXPECT_EQ(Selected(box), "");
}

// A btrfs disk laid out by subvolumes: each mounted on its own has its row, a bind mount of a
// folder inside one has none.
TEST_F(VolumeListTest, EachBtrfsSubvolumeMountedOnItsOwnHasARow) {
    if (const std::string why = testsupport::WhyNoBtrfs(); !why.empty()) GTEST_SKIP() << why;
    const std::string device = testsupport::MountBtrfs(myDir / "btrfs.img", Volume("btrfs"), {"@data", "@photos"});
    for (const auto &[name, subvolume] : {std::pair{"Data", "@data"}, std::pair{"Photos", "@photos"}}) {
        testsupport::MakeDirs(Volume(name));
        RunOrThrow({"mount", "-o", std::string("subvol=") + subvolume, device, Volume(name)});
    }
    RunOrThrow({"umount", Volume("btrfs")});  // only the subvolumes stay mounted
    testsupport::MakeDirs(Volume("Data") + "/docs");
    testsupport::MakeDirs(Volume("Documents"));
    RunOrThrow({"mount", "--bind", Volume("Data") + "/docs", Volume("Documents")});
    MainWin &window = Opened();
    EXPECT_TRUE(ShowsWithinASecond(window.VolumeBox(), {"Data", "Photos"}));
}

// Row 0 stays the startup volume: a click on a heading, in either direction, sorts nothing.
TEST_F(VolumeListTest, TheHeadingsSortNothing) {
    Mount("Backup");
    MainWin &window = Opened();
    Listbox *box = window.VolumeBox();
    ASSERT_TRUE(ShowsWithinASecond(box, {"Backup"}));
    QHeaderView *header = box->header();
    for (int column : {0, 0, 1}) {
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(Names(box), QStringList({framework::StartupVolumeName(), "Backup"})) << "column " << column;
    }
}

// The mount table without the root's line: the startup volume is then no volume and has no
// number of its own, as where "/" is an overlay (a container).
std::string MountTableWithoutTheRoot() {
    std::ifstream table("/proc/self/mountinfo");
    std::string kept;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        if (mountPoint != "/") kept += line + "\n";
    }
    return kept;
}

TEST_F(VolumeListTest, ASelectedStartupVolumeStaysSelectedAlsoWhenTheRootIsNoVolume) {
    for (bool rootIsVolume : {true, false}) {
        SCOPED_TRACE(rootIsVolume);
        if (!rootIsVolume) coreservices::SetMountInfoForTesting(MountTableWithoutTheRoot());
        EXPECT_EQ(framework::FileItem::StartupVolume()->VolumeRefNum() != 0, rootIsVolume) << "the table as meant";
        MainWin &window = Opened();
        Listbox *box = window.VolumeBox();
        box->setCurrentItem(box->topLevelItem(0));
        QSignalSpy rebuilt(box->model(), &QAbstractItemModel::modelReset);
        window.HandleVolumeMounted();
        EXPECT_TRUE(SpinUntil([&] { return rebuilt.count() == 1; }, 1000));
        EXPECT_EQ(Selected(box), framework::StartupVolumeName());
        CloseWindow();
        coreservices::SetMountInfoForTesting(std::nullopt);
    }
}

// Mounts 0.2 s apart rebuild the list once, half a second after the last. A try counts only
// where the mounts came as meant, each and the look that follows within 0.4 s of the mount
// before: on a loaded machine mounting alone has taken longer than half a second, and the list
// was then rightly rebuilt in between.
TEST_F(VolumeListTest, ThreeMountsCloseTogetherRebuildTheListOnce) {
    const char *names[] = {"Backup", "Photos", "Music"};
    for (const char *name : names) {
        Mount(name);
        Unmount(name);
    }
    testsupport::TryWhilePremiseFails(
        "mounts close together", [&]() -> std::string {
            MainWin &window = Opened();
            Listbox *box = window.VolumeBox();
            QSignalSpy rebuilt(box->model(), &QAbstractItemModel::modelReset);
            QElapsedTimer sinceMounted;
            qint64 farthest = 0;  // ms from one mount's end to the next's, or to the look
            for (const char *name : names) {
                QElapsedTimer mounting;  // 200 ms from one mount to the next, however long mounting takes
                mounting.start();
                RunOrThrow({"mount", "-o", "loop", myDir / (std::string(name) + ".img"), Volume(name)});
                if (sinceMounted.isValid()) farthest = std::max(farthest, sinceMounted.elapsed());
                sinceMounted.start();
                Spin(std::max(0, int(200 - mounting.elapsed())));
            }
            const int rebuiltBefore = rebuilt.count();
            farthest = std::max(farthest, sinceMounted.elapsed());
            if (farthest > 400) {
                CloseWindow();
                for (const char *name : names) Unmount(name);
                return "a mount, or the look after the last, came " + std::to_string(farthest) + " ms after the mount before";
            }
            EXPECT_EQ(rebuiltBefore, 0) << "each mount starts the half second again";
            EXPECT_TRUE(ShowsWithinASecond(box, {"Backup", "Photos", "Music"}));
            Spin(700);  // longer than the half second: no second rebuild follows
            EXPECT_EQ(rebuilt.count(), 1);
            return {};
        });
}

TEST_F(VolumeListTest, EvenRowsAreTintedWhateverTheNumberOfVolumes) {
    MainWin &window = Opened();
    Listbox *box = window.VolumeBox();
    const QColor base = box->palette().color(QPalette::Base);
    QStringList volumes;
    for (const char *name : {"", "Backup", "Photos", "Music"}) {
        if (*name) {
            Mount(name);
            volumes << name;
        }
        ASSERT_TRUE(ShowsWithinASecond(box, volumes));
        box->setCurrentItem(nullptr);  // nor the current row's mark
        box->clearSelection();
        const QImage shot = Shot(box);
        for (int row = 0; row < box->topLevelItemCount(); ++row) {
            const QRect cell = box->visualItemRect(box->topLevelItem(row));
            // Right of the name, where nothing is drawn over the row's background.
            const QPoint at(box->header()->sectionSize(0) - 3, cell.center().y());
            EXPECT_EQ(shot.pixelColor(at), row % 2 == 0 ? kTint : base) << volumes.size() << " volumes, row " << row;
        }
    }
}

TEST_F(VolumeListTest, TheSheetOpensForTheSelectedRowOnDoubleClickReturnEnterOrSpace) {
    Mount("Backup");
    MainWin &window = Opened();
    Listbox *box = window.VolumeBox();
    ASSERT_TRUE(ShowsWithinASecond(box, {"Backup"}));
    const auto key = [box](int code, const QString &text, Qt::KeyboardModifiers modifiers = {}) {
        return [=] { QTest::sendKeyEvent(QTest::Click, box, Qt::Key(code), text, modifiers); };
    };
    const auto doubleClickAt = [box](int y) {
        // The click before it is the double-click's first press.
        return [=] {
            QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, QPoint(40, y));
            QTest::mouseDClick(box->viewport(), Qt::LeftButton, {}, QPoint(40, y));
        };
    };
    const int row1 = box->visualItemRect(box->topLevelItem(1)).center().y();
    const struct {
        const char *what;
        int selected;  // the row selected first, -1 for none
        std::function<void()> act;
        bool opens;
    } cases[] = {
        {"double-click", 1, doubleClickAt(row1), true},
        {"Return", 1, key(Qt::Key_Return, "\r"), true},
        {"Enter", 1, key(Qt::Key_Enter, "\r", Qt::KeypadModifier), true},
        {"Space", 1, key(Qt::Key_Space, " "), true},
        {"another key", 1, key(Qt::Key_A, "a"), false},
        {"Return without a selection", -1, key(Qt::Key_Return, "\r"), false},
        {"double-click below the rows", -1, doubleClickAt(box->viewport()->height() - 4), false},
    };
    QSignalSpy rebuilt(box->model(), &QAbstractItemModel::modelReset);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        box->clearSelection();
        if (c.selected >= 0) box->setCurrentItem(box->topLevelItem(c.selected));
        SheetWatcher sheet([](VolumeSheet &shown) { shown.CancelButton()->click(); });
        c.act();
        if (c.opens)
            SpinUntil([&] { return !sheet.caption.isEmpty(); });
        else
            Spin(100);  // no sheet comes
        EXPECT_EQ(sheet.caption, c.opens ? "Enable protection for \"Backup\"" : "");
    }
    EXPECT_EQ(rebuilt.count(), 0) << "a cancelled sheet changes nothing";
}

TEST_F(VolumeListTest, ASavedSheetRebuildsTheListFromTheSettingsFile) {
    MainWin &window = Opened();
    Listbox *box = window.VolumeBox();
    ASSERT_EQ(PaintedStatus(box, 0), "Enabled");
    box->setCurrentItem(box->topLevelItem(0));
    QSignalSpy rebuilt(box->model(), &QAbstractItemModel::modelReset);
    SheetWatcher sheet([](VolumeSheet &shown) {
        shown.ProtectBox()->setChecked(false);
        shown.SaveButton()->click();
    });
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(sheet.caption, "Enable protection for \"" + framework::StartupVolumeName() + "\"");
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_FALSE(model::TrovemarkSettings().Enabled());
    EXPECT_EQ(PaintedStatus(box, 0), "Disabled");
    EXPECT_EQ(Selected(box), framework::StartupVolumeName());
}

}  // namespace
