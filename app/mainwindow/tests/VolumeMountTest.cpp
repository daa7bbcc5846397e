// What the main window learns of real volumes: ext4 images loop-mounted in the program's own
// mount namespace (ProcessNamespace.cpp): the volume events, the sheet of a volume that was
// replaced while it was open or is read-only, and volume labels.
#include "StartupVolume.h"
#include "VolumeEvents.h"
#include "VolumeSheet.h"

#include "model/VolumeIterator.h"

#include "ChildProcess.h"
#include "ProcessNamespace.h"
#include "SheetTestSupport.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <chrono>

using namespace testsupport;
using mainwindow::VolumeSheet;

namespace {

// Runs Qt's event loop until the predicate holds or a second has passed.
bool WithinASecond(const std::function<bool()> &predicate) {
    // Events are processed before every check, so signals queued by a listener such as
    // VolumeEvents reach the spies that the predicate reads; the check repeats every 5 ms until it
    // holds or the second is up.
    return WaitUntil(
        [&] {
            QApplication::processEvents();
            return predicate();
        },
        std::chrono::seconds(1), std::chrono::milliseconds(5));
}

// The loop device behind a mount point.
std::string DeviceOf(const std::string &mountPoint) {
    // findmnt prints just the source with no heading; only the first line is kept, without its
    // newline, and output with no newline is kept whole.
    const CommandResult found = Run({"findmnt", "-n", "-o", "SOURCE", "--mountpoint", mountPoint});
    return found.output.substr(0, found.output.find('\n'));
}

// Each test needs its own mount namespace and skips without it; the temporary folder holds the
// images and the mount points "volume" and "other".
class VolumeMountTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sheettest::StartApplication(); }
    void SetUp() override {
        if (!InOwnProcessNamespace()) GTEST_SKIP() << "needs root, for PID and mount namespaces of its own";
    }
    void TearDown() override {
        // umount2 succeeds once for each mount stacked on a folder, so the loop detaches them one
        // by one until none is left, and a test that stopped midway leaves nothing mounted for the
        // next.
        for (const std::string &folder : {myDir / "volume", myDir / "other"})
            while (umount2(folder.c_str(), MNT_DETACH) == 0) {
            }
    }

    TempHome myHome;
    TempDir myDir;
};

TEST_F(VolumeMountTest, VolumeEventsReportMountsAndUnmounts) {
    mainwindow::VolumeEvents events;
    QSignalSpy mounted(&events, &mainwindow::VolumeEvents::VolumeMounted);
    QSignalSpy unmounted(&events, &mainwindow::VolumeEvents::VolumeUnmounted);
    MountExt4(myDir / "volume.img", myDir / "volume");
    QApplication::processEvents();
    // A mount made before Listen must not be reported, even once the queued events have been
    // handled.
    EXPECT_EQ(mounted.count(), 0) << "nothing before Listen";

    events.Listen();
    // The single mount count at the end, after two unmounts too, shows that a second Listen does
    // not double the reports.
    events.Listen();  // once only
    MountExt4(myDir / "other.img", myDir / "other");
    EXPECT_TRUE(WithinASecond([&] { return mounted.count() == 1; }));
    // This volume was mounted before Listen, yet its unmount must still be reported.
    RunOrThrow({"umount", myDir / "volume"});
    EXPECT_TRUE(WithinASecond([&] { return unmounted.count() == 1; }));
    RunOrThrow({"umount", myDir / "other"});
    EXPECT_TRUE(WithinASecond([&] { return unmounted.count() == 2; }));
    EXPECT_EQ(mounted.count(), 1);
}

// The sheet was opened for one file system; Save finds another mounted in its place, or none.
TEST_F(VolumeMountTest, SettingsAreNeverSavedOntoAnotherFileSystem) {
    // The items folder is named by the numeric user id, and its settings file lies beside it as
    // items + ".plist".
    const std::string volume = myDir / "volume", items = volume + "/.Trovemark/" + std::to_string(getuid());
    const struct {
        const char *what;
        bool mountAnother;
    } cases[] = {{"another file system mounted there", true}, {"nothing mounted there", false}};
    for (const auto &c : cases) {
        // Each case mounts the image afresh, because the previous case ended by unmounting it.
        MountExt4(myDir / "volume.img", volume);
        WriteItem(items + "/Deleted/E/item", "x");
        auto settings = std::make_shared<model::TrovemarkSettings>(std::make_shared<framework::FileItem>(volume));
        settings->SetEnabled(true);
        ASSERT_TRUE(settings->Save());
        const std::string before = ReadFile(items + ".plist");

        sheettest::MessageAnswerer messages;
        VolumeSheet sheet;
        // The swap happens while Display is running modally, between the sheet opening and Save
        // being clicked, so Save must notice that the file system changed.
        sheettest::WhenShown([&] {
            RunOrThrow({"umount", volume});
            if (c.mountAnother) MountExt4(myDir / "other.img", volume);
            sheet.ProtectBox()->setChecked(false);
            sheet.SaveButton()->click();
        });
        EXPECT_FALSE(sheet.Display("Data", settings)) << c.what;
        EXPECT_TRUE(settings->Enabled()) << c.what;
        // With nothing mounted this is the bare folder; otherwise it is the other image's root.
        // Neither may receive the settings.
        EXPECT_FALSE(Exists(volume + "/.Trovemark")) << c.what << ": written where the volume was";
        EXPECT_EQ(messages.Texts().size(), 1u) << c.what;

        if (c.mountAnother) RunOrThrow({"umount", volume});
        // The original image is mounted again to show that its settings file and its item are
        // untouched.
        RunOrThrow({"mount", "-o", "loop", myDir / "volume.img", volume});
        EXPECT_EQ(ReadFile(items + ".plist"), before) << c.what;
        EXPECT_TRUE(Exists(items + "/Deleted/E/item")) << c.what;
        RunOrThrow({"umount", volume});
    }
}

// A read-only volume that already holds the user's Trash is listed and its sheet can be ticked;
// Save then changes nothing and says that the volume is read-only.
TEST_F(VolumeMountTest, ASaveOnAReadOnlyVolumeSaysWhyItFailed) {
    const std::string volume = myDir / "volume";
    MountExt4(myDir / "volume.img", volume);
    MakeDirs(volume + "/.Trash-" + std::to_string(getuid()) + "/files");
    MakeDirs(volume + "/.Trash-" + std::to_string(getuid()) + "/info");
    // The Trash folders are made first, because a read-only volume can no longer take them.
    RunOrThrow({"mount", "-o", "remount,ro", volume});
    model::VolumeIterator volumes;
    bool listed = false;
    while (volumes.Retrieve()) listed = listed || volumes.VolumePath() == QString::fromStdString(volume);
    EXPECT_TRUE(listed);

    const auto settings = std::make_shared<model::TrovemarkSettings>(std::make_shared<framework::FileItem>(volume));
    sheettest::MessageAnswerer messages;
    VolumeSheet sheet;
    sheettest::WhenShown([&] {
        sheet.ProtectBox()->setChecked(true);
        sheet.SaveButton()->click();
    });
    // The tick is not kept: Display fails, the settings stay disabled, nothing is created, and
    // exactly one message says why.
    EXPECT_FALSE(sheet.Display("ReadOnlyDisk", settings));
    EXPECT_FALSE(settings->Enabled());
    EXPECT_FALSE(Exists(volume + "/.Trovemark"));
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0],
              "The settings for \"ReadOnlyDisk\" could not be saved because the volume is read-only.\n\n"
              "Nothing was changed.");
}

TEST_F(VolumeMountTest, AVolumesLabelComesFromTheLinkToItsDevice) {
    MountExt4(myDir / "volume.img", myDir / "volume");
    MountExt4(myDir / "other.img", myDir / "other");
    const std::string labels = myDir / "by-label";
    MakeDirs(labels);
    // Link names escape characters as in /dev/disk/by-label, so "Data\x20Disk\x2f1" must come back
    // as "Data Disk/1".
    ASSERT_EQ(symlink(DeviceOf(myDir / "volume").c_str(), (labels + "/Data\\x20Disk\\x2f1").c_str()), 0);
    // A dangling link and a link to a plain file must match neither mount.
    ASSERT_EQ(symlink("/nowhere", (labels + "/Gone").c_str()), 0);
    ASSERT_EQ(symlink((myDir / "volume.img").c_str(), (labels + "/A\\x20file").c_str()), 0);
    EXPECT_EQ(framework::VolumeLabel(QString::fromStdString(myDir / "volume"), QString::fromStdString(labels)),
              "Data Disk/1");
    EXPECT_EQ(framework::VolumeLabel(QString::fromStdString(myDir / "volume/lost+found"), QString::fromStdString(labels)),
              "Data Disk/1")
        << "any folder of the file system";
    // No link points at the other image's device, so it has no label; a missing labels folder
    // gives none either.
    EXPECT_EQ(framework::VolumeLabel(QString::fromStdString(myDir / "other"), QString::fromStdString(labels)), "");
    EXPECT_EQ(framework::VolumeLabel("/", QString::fromStdString(myDir / "missing")), "");

    const QString startup = framework::StartupVolumeName();
    EXPECT_FALSE(startup.isEmpty());
    EXPECT_NE(startup, "/");
    // The startup volume takes the root's label from the system's labels folder, or "Computer"
    // where the root has none.
    const QString label = framework::VolumeLabel("/", "/dev/disk/by-label");
    EXPECT_EQ(startup, label.isEmpty() ? "Computer" : label);
}

}  // namespace
