// A protected volume: a loop-mounted ext4 in a private mount namespace, with its own Trash
// ($topdir/.Trash-$uid) and its items folder beside the settings file in ".Trovemark".
#include "AgentTestSupport.h"
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fcntl.h>

using namespace agenttest;
using testsupport::Report;

namespace {

// In a child: a fresh ext4 volume of its own holds what is made under $TMPDIR from now on
// (a HOME there is quiet enough for a freed inode to be reused at once).
void PutTemporaryFoldersOnAFreshVolume(const testsupport::TempDir &dir) {
    testsupport::EnterPrivateMountNamespace();
    testsupport::MountExt4(dir / "image", dir / "volume", "rw", 16);
    setenv("TMPDIR", (dir / "volume").c_str(), 1);
}

TEST(VolumeMonitor, PreservesMovesAndForgetsItemsOfAVolumeTrash) {
    if (const std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    AgentHome home;
    testsupport::TempDir dir;
    const std::string uid = std::to_string(getuid());
    const Report report = testsupport::RunInChild([&] {
        testsupport::EnterPrivateMountNamespace();
        const std::string root = dir / "volume";
        testsupport::MountExt4(dir / "image", root, "rw", 16);
        ProtectVolume(root);
        MakeDirs(root + "/work");
        WriteFile(root + "/work/restored", "r");
        WriteFile(root + "/work/emptied", "e");

        const TrovemarkSettings settings = SettingsOfVolume(root);
        Require(settings.Enabled(), "protection is off");
        TrashMonitor monitor(settings, nullptr, TrashMonitorTimings{20ms});
        const std::string trashed = root + "/.Trovemark/" + uid + "/Trashed";
        const std::string deleted = root + "/.Trovemark/" + uid + "/Deleted";
        const std::string trash = root + "/.Trash-" + uid + "/files";
        RunOk({"trash-put", root + "/work/restored"});
        RunOk({"trash-put", root + "/work/emptied"});
        const std::map<std::string, int> both = {{"emptied", 1}, {"restored", 1}};
        Require(WaitUntil([&] { return RecordedNames(trashed) == both; }), "not preserved in the volume");
        Report result;
        for (const std::string &entry : Entries(trashed)) {
            const auto record = ReadRecord(RecordOf(trashed, entry));
            result["linked " + record->name] =
                SameFile(trashed + "/" + entry + "/" + record->name, trash + "/" + record->name) ? "yes" : "no";
        }
        // trash-cli keeps the original path relative to the volume's top folder.
        RunOk({"trash-restore", root + "/work/restored"}, "0\n");
        const std::map<std::string, int> emptiedOnly = {{"emptied", 1}};
        result["restored forgotten"] =
            WaitUntil([&] { return Entries(trashed).size() == 1 && RecordedNames(trashed) == emptiedOnly; }) ? "yes"
                                                                                                             : "no";
        RunOk({"trash-empty"});
        result["emptied moved"] =
            WaitUntil([&] { return Entries(trashed).empty() && RecordedNames(deleted) == emptiedOnly; }) ? "yes" : "no";
        result["failed"] = monitor.HasFailed() ? "yes" : "no";
        return result;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("linked restored"), "yes");
    EXPECT_EQ(report.at("linked emptied"), "yes");
    EXPECT_EQ(report.at("restored forgotten"), "yes");
    EXPECT_EQ(report.at("emptied moved"), "yes");
    EXPECT_EQ(report.at("failed"), "no");
}

// Once a folder's entry has moved to "Deleted", its inode may be reused by a new folder, which
// must then be preserved, not taken for the one already preserved. A HOME on a fresh volume
// of its own is quiet enough for the inode to be reused at once.
TEST(VolumeMonitor, AFolderOnTheInodeOfAnEmptiedOneIsPreservedAgain) {
    if (const std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    testsupport::TempDir dir;
    const Report report = testsupport::RunInChild([&] {
        PutTemporaryFoldersOnAFreshVolume(dir);
        AgentHome home;
        home.WriteSettings();
        MakeDirs(home.Work("first"));
        const ino_t inode = Stat(home.Work("first")).st_ino;
        auto monitor = home.StartMonitor();
        RunOk({"trash-put", home.Work("first")});
        Require(WaitUntil([&] { return RecordedNames(home.Trashed()).size() == 1; }), "not preserved");
        monitor.reset();  // quiet while the inode is freed and taken again

        RunOk({"trash-empty"});
        std::string reused;
        for (int i = 0; i < 20 && reused.empty(); ++i) {
            const std::string name = "candidate" + std::to_string(i);
            MakeDirs(home.Work(name));
            if (Stat(home.Work(name)).st_ino == inode) reused = name;
        }
        if (reused.empty()) return Report{{"skip", "the file system gave the inode to no new folder"}};

        // A new monitor knows the inode from the record in "Trashed" until its check moves it.
        monitor = home.StartMonitor();
        Require(RunTrashedPass(*monitor, home) && Entries(home.Deleted()).size() == 1, "not moved");
        RunOk({"trash-put", home.Work(reused)});
        const bool preserved = WaitUntil([&] { return RecordedNames(home.Trashed()).contains(reused); });
        return Report{{"preserved", preserved ? "yes" : "no"}};
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    if (report.contains("skip")) GTEST_SKIP() << report.at("skip");
    EXPECT_EQ(report.at("preserved"), "yes");
}

// Two loop devices of one image: the same file system under two device numbers, as a stick
// plugged in again or a volume mounted through another loop device. Detached when it goes.
class TwoLoopDevices {
public:
    explicit TwoLoopDevices(const std::string &image) {
        const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        Require(fd >= 0 && ftruncate(fd, off_t{16} << 20) == 0, "making the image");
        close(fd);
        testsupport::RunOrThrow({"mkfs.ext4", "-q", "-F", "-m", "0", image});
        for (std::string &device : myDevices) {
            const auto result = testsupport::Run({"losetup", "-f", "--show", image});
            Require(result.status == 0, "losetup: " + result.output);
            device = result.output.substr(0, result.output.find('\n'));
        }
    }
    ~TwoLoopDevices() {
        for (const std::string &device : myDevices) testsupport::Run({"losetup", "-d", device});
    }
    const std::string &operator[](size_t index) const { return myDevices[index]; }

private:
    std::string myDevices[2];
};

// A volume that comes back under another device number is the same volume: its preserved
// items are still in its Trash, nothing is taken for emptied, and the Trash is protected on.
TEST(VolumeMonitor, AVolumeBackUnderAnotherDeviceKeepsItsItems) {
    if (const std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    AgentHome home;
    testsupport::TempDir dir;
    const std::string uid = std::to_string(getuid());
    const Report report = testsupport::RunInChild([&] {
        testsupport::EnterPrivateMountNamespace();
        const TwoLoopDevices devices(dir / "image");
        const std::string root = dir / "volume";
        MakeDirs(root);
        testsupport::RunOrThrow({"mount", devices[0], root});
        ProtectVolume(root);
        testsupport::WriteItem(root + "/work/kept", "kept bytes");
        testsupport::WriteItem(root + "/work/box/inner", "inner bytes");
        testsupport::WriteItem(root + "/work/later/new", "new bytes");
        const std::string trashed = root + "/.Trovemark/" + uid + "/Trashed";
        const std::string deleted = root + "/.Trovemark/" + uid + "/Deleted";
        const std::map<std::string, int> both = {{"box", 1}, {"kept", 1}};
        {
            TrashMonitor monitor(SettingsOfVolume(root), nullptr, TrashMonitorTimings{20ms});
            RunOk({"trash-put", root + "/work/kept", root + "/work/box"});
            Require(WaitUntil([&] { return RecordedNames(trashed) == both; }), "not preserved");
        }
        const dev_t before = Stat(root).st_dev;
        testsupport::RunOrThrow({"umount", root});
        testsupport::RunOrThrow({"mount", devices[1], root});
        Report result;
        result["same device"] = Stat(root).st_dev == before ? "yes" : "no";

        TrashMonitor monitor(SettingsOfVolume(root), nullptr, TrashMonitorTimings{20ms});
        RunOk({"trash-put", root + "/work/later"});
        const std::map<std::string, int> three = {{"box", 1}, {"kept", 1}, {"later", 1}};
        result["later preserved"] = WaitUntil([&] { return RecordedNames(trashed) == three; }) ? "yes" : "no";
        // A check that runs now finds every item still in the Trash.
        Require(WaitUntil([&] { return !monitor.IsChecking(); }), "busy");
        monitor.CheckItems(true);
        Require(WaitUntil([&] { return !monitor.IsChecking(); }), "no check");
        result["taken for emptied"] = std::to_string(Entries(deleted).size());
        RunOk({"trash-empty"});
        result["emptied"] = WaitUntil([&] { return Entries(trashed).empty() && RecordedNames(deleted) == three; })
                                ? "yes"
                                : "no";
        for (const std::string &entry : Entries(deleted)) {
            const std::string name = ReadRecord(RecordOf(deleted, entry))->name;
            const std::string file = name == "kept" ? "" : name == "box" ? "/inner" : "/new";
            result["bytes of " + name] = ReadFile(deleted + "/" + entry + "/" + name + file);
        }
        return result;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("same device"), "no");
    EXPECT_EQ(report.at("later preserved"), "yes");
    EXPECT_EQ(report.at("taken for emptied"), "0");
    EXPECT_EQ(report.at("emptied"), "yes");
    EXPECT_EQ(report.at("bytes of kept"), "kept bytes");
    EXPECT_EQ(report.at("bytes of box"), "inner bytes");
    EXPECT_EQ(report.at("bytes of later"), "new bytes");
}

// A folder emptied and, before the next check, a new folder on its freed inode trashed under
// the same name: the record's cached reference must not take the new folder for the old one,
// and the new one must be preserved. The swap is made by hand in one quick burst, faster than
// any trash client, so that no check runs in between.
TEST(VolumeMonitor, ANewFolderOnAFreedInodeIsNotTakenForTheOldOne) {
    if (const std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    testsupport::TempDir dir;
    const Report report = testsupport::RunInChild([&] {
        PutTemporaryFoldersOnAFreshVolume(dir);
        AgentHome home;
        home.WriteSettings();
        testsupport::WriteItem(home.Work("same/old file"), "old bytes");
        auto monitor = home.StartMonitor();
        RunOk({"trash-put", home.Work("same")});
        Require(WaitUntil([&] { return RecordedNames(home.Trashed()).size() == 1; }), "not preserved");
        Require(RunTrashedPass(*monitor, home), "no check");  // the record's reference is now cached

        const std::string trashed = home.TrashFiles() + "/same";
        const ino_t inode = Stat(trashed).st_ino;
        std::string reused;
        testsupport::Run({"rm", "-rf", trashed});
        for (int i = 0; i < 8 && reused.empty(); ++i) {
            const std::string candidate = home.Work("candidate" + std::to_string(i));
            MakeDirs(candidate);
            if (Stat(candidate).st_ino == inode) reused = candidate;
        }
        if (reused.empty()) return Report{{"skip", "the file system gave the inode to no new folder"}};
        Require(rename(reused.c_str(), trashed.c_str()) == 0, "moving the new folder into the Trash");
        WriteFile(trashed + "/new file", "new bytes");

        const bool both = WaitUntil([&] {
            const auto names = RecordedNames(home.Trashed());
            return names.size() == 1 && names.contains("same") && Entries(home.Deleted()).size() == 1 &&
                   Exists(home.Trashed(Entries(home.Trashed())[0]) + "/same/new file");
        });
        Report result{{"old moved, new preserved", both ? "yes" : "no"}};
        RunOk({"trash-empty"});
        Require(WaitUntil([&] { return Entries(home.Trashed()).empty(); }), "not emptied");
        for (const std::string &entry : Entries(home.Deleted()))
            for (const char *file : {"/same/old file", "/same/new file"})
                if (Exists(home.Deleted(entry) + file)) result[file] = ReadFile(home.Deleted(entry) + file);
        return result;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    if (report.contains("skip")) GTEST_SKIP() << report.at("skip");
    EXPECT_EQ(report.at("old moved, new preserved"), "yes");
    EXPECT_EQ(report.at("/same/old file"), "old bytes");
    EXPECT_EQ(report.at("/same/new file"), "new bytes");
}

}  // namespace
