// A protected volume: a loop-mounted ext4 in a private mount namespace, with its own Trash
// ($topdir/.Trash-$uid) and its items folder beside the settings file in ".Trovemark".
#include "AgentTestSupport.h"
#include "ChildProcess.h"
#include "VolumeIterator.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

using namespace agenttest;
using testsupport::FuseKind;
using testsupport::Report;

namespace {

// In a child: a fresh ext4 volume of its own holds what is made under $TMPDIR from now on
// (a HOME there is quiet enough for a freed inode to be reused at once).
void PutTemporaryFoldersOnAFreshVolume(const testsupport::TempDir &dir, int inodeSize = 0) {
    testsupport::EnterPrivateMountNamespace();
    testsupport::MountExt4(dir / "image", dir / "volume", "rw", 16, inodeSize);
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

// A folder trashed elsewhere just before the mount, on the inode of one kept before, its old
// photo gone (128-byte inodes: no birth time tells the two apart). It is kept at once as it
// arrived, before the old entry is read; reading that one must not make the folder unknown
// again, or the first scan keeps it a second time.
TEST(VolumeMonitor, AnArrivalKeptBeforeTheEntriesAreReadIsKeptOnce) {
    if (const std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    testsupport::TempDir dir;
    const Report report = testsupport::RunInChild([&] {
        PutTemporaryFoldersOnAFreshVolume(dir, 128);
        AgentHome home;
        home.WriteSettings();
        testsupport::WriteItem(home.Work("album/photo.jpg"), "old-photo");
        auto monitor = home.StartMonitor();
        RunOk({"trash-put", home.Work("album")});
        Require(WaitUntil([&] { return RecordedNames(home.Trashed()).contains("album"); }), "not preserved");
        monitor.reset();

        const std::string photo = home.TrashFiles() + "/album/photo.jpg";
        Require(unlink(photo.c_str()) == 0, "removing the old photo");
        WriteFile(photo, "new-photo");
        timespec mounted;
        clock_gettime(CLOCK_REALTIME, &mounted);
        const std::string info = home.TrashFiles() + "/../info/album.trashinfo";
        Require(utimensat(AT_FDCWD, info.c_str(), nullptr, 0) == 0, "dating the arrival");
        monitor = home.StartMonitor(nullptr, {20ms}, mounted);
        // Kept by the monitor's first scan, which ends before it scans what comes next.
        WriteFile(home.Work("witness"), "w");
        RunOk({"trash-put", home.Work("witness")});
        Require(WaitUntil([&] { return RecordedNames(home.Trashed()).contains("witness"); }), "no scan");
        Require(RunTrashedPass(*monitor, home), "no check");
        Report result;
        for (const std::string &entry : Entries(home.Trashed()))
            if (const std::string photo = home.Trashed(entry) + "/album/photo.jpg"; Exists(photo))
                result["kept " + ReadFile(photo)] += "+";
        result["deleted"] = std::to_string(RecordedNames(home.Deleted())["album"]);
        return result;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report, (Report{{"kept new-photo", "+"}, {"deleted", "1"}}));
}

// The file system of a stick: ext4 through the kernel, or one served through FUSE: NTFS keeps
// inode numbers, exFAT hands them out anew at every mount (as the kernel's FAT and exFAT do).
using StickFormat = std::optional<FuseKind>;

// Why this machine cannot make and mount a volume of the format, or the empty text.
std::string WhyNoVolumes(const StickFormat &format) {
    return format ? testsupport::WhyNoFuseMounts() : testsupport::WhyNoLoopMounts();
}

// Two loop devices of one image: the same file system under two device numbers, as a stick
// plugged in again or a volume mounted through another loop device. Let go when it goes.
class TwoLoopDevices {
public:
    explicit TwoLoopDevices(const std::string &image, off_t megabytes = 16, StickFormat format = std::nullopt)
        : myFormat(format) {
        const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        Require(fd >= 0 && ftruncate(fd, megabytes << 20) == 0, "making the image");
        close(fd);
        testsupport::RunOrThrow(format ? testsupport::FuseFormatCommand(*format, image)
                                       : std::vector<std::string>{"mkfs.ext4", "-q", "-F", "-m", "0", image});
        for (auto &device : myDevices) device = std::make_unique<testsupport::LoopDevice>(image);
    }
    const std::string &operator[](size_t index) const { return myDevices[index]->Path(); }
    // Mounts the file system through the device of that index, as the desktop would.
    void Mount(size_t index, const std::string &folder) const {
        const std::string &device = (*this)[index];
        if (myFormat)
            testsupport::MountThroughFuse(testsupport::FuseMountCommand(*myFormat, device, folder));
        else
            testsupport::RunOrThrow({"mount", device, folder});
    }

private:
    StickFormat myFormat;
    std::unique_ptr<testsupport::LoopDevice> myDevices[2];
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
// any trash client, so that no check runs in between. With ext4's usual inodes a birth time
// tells the two apart; with 128-byte ones none does: the new folder holds another file, or a
// lookalike of the old one (its name, size and time, other bytes), which is not the kept file.
struct FreedInodeCase {
    int inodeSize;  // 0: the usual
    bool lookalike;
};

class FreedInode : public ::testing::TestWithParam<FreedInodeCase> {};

TEST_P(FreedInode, ANewFolderOnItIsNotTakenForTheOldOne) {
    if (const std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    const FreedInodeCase c = GetParam();
    const std::string newFile = c.lookalike ? "/same/old file" : "/same/new file";
    testsupport::TempDir dir;
    const Report report = testsupport::RunInChild([&] {
        PutTemporaryFoldersOnAFreshVolume(dir, c.inodeSize);
        AgentHome home;
        home.WriteSettings();
        testsupport::WriteItem(home.Work("same/old file"), "old bytes");
        auto monitor = home.StartMonitor();
        RunOk({"trash-put", home.Work("same")});
        Require(WaitUntil([&] { return RecordedNames(home.Trashed()).size() == 1; }), "not preserved");
        Require(RunTrashedPass(*monitor, home), "no check");  // the record's reference is now cached

        const std::string trashed = home.TrashFiles() + "/same";
        const struct stat old = Stat(trashed + "/old file");
        const ino_t inode = Stat(trashed).st_ino;
        std::string reused;
        testsupport::Run({"rm", "-rf", trashed});
        for (int i = 0; i < 8 && reused.empty(); ++i) {
            const std::string candidate = home.Work("candidate" + std::to_string(i));
            MakeDirs(candidate);
            if (Stat(candidate).st_ino == inode) reused = candidate;
        }
        if (reused.empty()) return Report{{"skip", "the file system gave the inode to no new folder"}};
        // The lookalike is whole before the folder enters the Trash.
        const std::string file = reused + newFile.substr(std::string("/same").size());
        WriteFile(file, "new bytes");
        const timespec times[2] = {old.st_atim, old.st_mtim};
        if (c.lookalike) Require(utimensat(AT_FDCWD, file.c_str(), times, 0) == 0, "setting the lookalike's time");
        Require(rename(reused.c_str(), trashed.c_str()) == 0, "moving the new folder into the Trash");

        const bool both = WaitUntil([&] {
            const auto names = RecordedNames(home.Trashed());
            const std::vector<std::string> entries = Entries(home.Trashed());
            return names.size() == 1 && names.contains("same") && Entries(home.Deleted()).size() == 1 &&
                   entries.size() == 1 && Exists(home.Trashed(entries[0]) + newFile) &&
                   ReadFile(home.Trashed(entries[0]) + newFile) == "new bytes";
        }, 60s);
        Report result{{"old moved, new preserved", both ? "yes" : "no"}};
        RunOk({"trash-empty"});
        Require(WaitUntil([&] { return Entries(home.Trashed()).empty(); }), "not emptied");
        for (const std::string &entry : Entries(home.Deleted()))
            for (const char *kept : {"/same/old file", "/same/new file"})
                if (Exists(home.Deleted(entry) + kept)) result[ReadFile(home.Deleted(entry) + kept)] += "found ";
        return result;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    if (report.contains("skip")) GTEST_SKIP() << report.at("skip");
    EXPECT_EQ(report.at("old moved, new preserved"), "yes");
    EXPECT_EQ(report.count("old bytes") ? report.at("old bytes") : "", "found ");
    EXPECT_EQ(report.count("new bytes") ? report.at("new bytes") : "", "found ");
}

INSTANTIATE_TEST_SUITE_P(VolumeMonitor, FreedInode,
                         ::testing::Values(FreedInodeCase{0, false}, FreedInodeCase{128, false},
                                           FreedInodeCase{0, true}, FreedInodeCase{128, true}),
                         [](const auto &info) {
                             const FreedInodeCase &c = info.param;
                             return (c.inodeSize ? "inodes_of_" + std::to_string(c.inodeSize) + "_bytes"
                                                 : std::string("usual_inodes")) +
                                    (c.lookalike ? "_lookalike" : "");
                         });

std::string CountWords(const std::map<std::string, int> &names) {
    std::ostringstream text;
    for (const auto &[name, count] : names) text << name << "x" << count << " ";
    return text.str();
}

// What the folder keeps, as "name×count" words, for a report.
std::string Kept(const std::string &folder) { return CountWords(RecordedNames(folder)); }

// What "Deleted" keeps, as Kept tells it, but for empty folders: a folder kept by copies and
// emptied while a check looks at it (its file deleted, the folder not yet) may be kept there a
// second time, empty, which costs no kept byte.
std::string KeptLeavingOutEmptyFolders(const std::string &deleted) {
    std::map<std::string, int> names;
    for (const std::string &entry : Entries(deleted))
        if (const auto record = ReadRecord(RecordOf(deleted, entry))) {
            const std::filesystem::path kept = deleted + "/" + entry + "/" + record->name;
            if (!std::filesystem::is_directory(kept) || !std::filesystem::is_empty(kept)) ++names[record->name];
        }
    return CountWords(names);
}

// A plain unmount, as a file manager's eject does it: it must not find the volume busy. A scan
// holds the folders it reads for its moment (seconds, on a loaded machine), and with the tests'
// short waits one runs often: the eject is tried again for a while, which a folder kept open
// between scans would outlast.
void Eject(const std::string &root) {
    testsupport::CommandResult result;
    WaitUntil([&] { return (result = testsupport::Run({"umount", root})).status == 0; }, 30s, 50ms);
    Require(result.status == 0, "umount " + root + ": " + result.output);
}

// A check of "Trashed" that certainly ran: waits for the one running (if any) to end first.
void RunCheck(TrashMonitor &monitor) {
    Require(WaitUntil([&] { return !monitor.IsChecking(); }), "busy");
    monitor.CheckItems(true);
    Require(WaitUntil([&] { return !monitor.IsChecking(); }), "no check");
}

// The items of a volume folder, and of "later", trashed once it is back: none is taken for
// emptied, each is kept once in "Trashed", and whole once in "Deleted" after the Trash is emptied.
void ReportKept(TrashMonitor &monitor, const std::string &root, Report &result, const std::string &prefix = {}) {
    const std::string items = root + "/.Trovemark/" + std::to_string(getuid());
    testsupport::WriteItem(root + "/work/later", "later bytes");
    RunOk({"trash-put", root + "/work/later"});
    Require(WaitUntil([&] { return RecordedNames(items + "/Trashed").contains("later"); }), "later not preserved");
    RunCheck(monitor);
    result[prefix + "taken for emptied"] = Kept(items + "/Deleted");
    result[prefix + "trashed"] = Kept(items + "/Trashed");
    // This volume's Trash alone is emptied (the trash-cli here empties every Trash).
    const std::string trash = root + "/.Trash-" + std::to_string(getuid());
    RunOk({"find", trash + "/files", trash + "/info", "-mindepth", "1", "-delete"});
    WaitUntil([&] { return Entries(items + "/Trashed").empty(); });
    result[prefix + "deleted"] = KeptLeavingOutEmptyFolders(items + "/Deleted");
}

// How a protected stick comes back after it was ejected while protected.
struct ComebackCase {
    const char *name;
    bool otherMountPoint;  // as the desktop mounts it at "STICK1" when "STICK" was left behind
    bool otherDevice;      // another loop device, as another USB port gives
    bool trashedMeanwhile;  // items are trashed at home while the stick is away
    StickFormat format = std::nullopt;  // ext4
};

class VolumeComeback : public ::testing::TestWithParam<ComebackCase> {};

TEST_P(VolumeComeback, EveryItemIsKeptOnceAndNothingStillInTheTrashIsTakenForEmptied) {
    const ComebackCase &c = GetParam();
    if (const std::string why = WhyNoVolumes(c.format); !why.empty()) GTEST_SKIP() << why;
    AgentHome home;
    testsupport::TempDir dir;
    const Report report = testsupport::RunInChild([&] {
        testsupport::EnterPrivateMountNamespace();
        const TwoLoopDevices devices(dir / "image", 16, c.format);
        const std::string first = dir / "STICK", second = c.otherMountPoint ? dir / "STICK1" : first;
        MakeDirs(first);
        MakeDirs(second);
        devices.Mount(0, first);
        ProtectVolume(first);
        testsupport::WriteItem(first + "/work/kept", "kept bytes");
        testsupport::WriteItem(first + "/work/box/inner", "inner bytes");
        home.WriteSettings();
        const auto homeMonitor = home.StartMonitor();
        Report result;
        {
            TrashMonitor monitor(SettingsOfVolume(first), nullptr, TrashMonitorTimings{20ms});
            RunOk({"trash-put", first + "/work/kept", first + "/work/box"});
            const std::string trashed = first + "/.Trovemark/" + std::to_string(getuid()) + "/Trashed";
            Require(WaitUntil([&] { return RecordedNames(trashed).size() == 2; }), "not preserved");
            Eject(first);
            result["monitor ended"] = WaitUntil([&] { return monitor.HasFailed(); }) ? "yes" : "no";
        }
        if (c.trashedMeanwhile) {
            WriteFile(home.Work("meanwhile"), "meanwhile");
            RunOk({"trash-put", home.Work("meanwhile")});
            Require(WaitUntil([&] { return RecordedNames(home.Trashed()).size() == 1; }), "not preserved at home");
        }
        devices.Mount(c.otherDevice ? 1 : 0, second);
        TrashMonitor monitor(SettingsOfVolume(second), nullptr, TrashMonitorTimings{20ms});
        ReportKept(monitor, second, result);
        Eject(second);  // before the FUSE server's device is detached
        result["home"] = Kept(home.Trashed());
        result["home failed"] = homeMonitor->HasFailed() ? "yes" : "no";
        return result;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("monitor ended"), "yes");
    EXPECT_EQ(report.at("taken for emptied"), "");
    EXPECT_EQ(report.at("trashed"), "boxx1 keptx1 laterx1 ");
    EXPECT_EQ(report.at("deleted"), "boxx1 keptx1 laterx1 ");
    EXPECT_EQ(report.at("home"), c.trashedMeanwhile ? "meanwhilex1 " : "");
    EXPECT_EQ(report.at("home failed"), "no");
}

INSTANTIATE_TEST_SUITE_P(
    Sticks, VolumeComeback,
    ::testing::Values(ComebackCase{"same_place", false, false, false},
                      ComebackCase{"other_mount_point", true, false, false},
                      ComebackCase{"other_device", false, true, false},
                      ComebackCase{"other_device_and_mount_point", true, true, false},
                      ComebackCase{"away_while_items_are_trashed_at_home", true, false, true},
                      ComebackCase{"ntfs_other_device_and_mount_point", true, true, false, FuseKind::Ntfs},
                      ComebackCase{"exfat_same_place", false, false, false, FuseKind::ExFat},
                      ComebackCase{"exfat_other_device_and_mount_point", true, true, false, FuseKind::ExFat}),
    [](const auto &info) { return std::string(info.param.name); });

// On a stick without hard links every file is kept by a copy. A record damaged while no agent
// ran is written again while the item is still in the Trash: it is not taken for emptied, nor
// kept twice.
TEST(VolumeMonitor, ACopiedItemWhoseRecordIsDamagedStaysTrashedAndIsKeptOnce) {
    if (const std::string why = WhyNoVolumes(FuseKind::ExFat); !why.empty()) GTEST_SKIP() << why;
    testsupport::TempDir dir;
    const Report report = testsupport::RunInChild([&] {
        testsupport::EnterPrivateMountNamespace();
        const TwoLoopDevices devices(dir / "image", 16, FuseKind::ExFat);
        const std::string root = dir / "STICK";
        MakeDirs(root);
        devices.Mount(0, root);
        ProtectVolume(root);
        testsupport::WriteItem(root + "/work/kept", "kept bytes");
        const std::string trashed = root + "/.Trovemark/" + std::to_string(getuid()) + "/Trashed";
        const std::string deleted = root + "/.Trovemark/" + std::to_string(getuid()) + "/Deleted";
        {
            TrashMonitor monitor(SettingsOfVolume(root), nullptr, TrashMonitorTimings{20ms});
            RunOk({"trash-put", root + "/work/kept"});
            Require(WaitUntil([&] { return RecordedNames(trashed).size() == 1; }), "not preserved");
        }
        WriteFile(RecordOf(trashed, Entries(trashed).at(0)), "<?xml damaged");
        Report result;
        {
            TrashMonitor monitor(SettingsOfVolume(root), nullptr, TrashMonitorTimings{20ms});
            RunCheck(monitor);
            // Time for a scan and another check to keep it again or take it for emptied.
            WaitUntil([&] { return Entries(trashed).size() != 1 || !Entries(deleted).empty(); }, 1s);
            RunCheck(monitor);
            result["taken for emptied"] = Kept(deleted);
            result["trashed"] = Kept(trashed);
        }
        Eject(root);
        return result;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    if (report.contains("skip")) GTEST_SKIP() << report.at("skip");
    EXPECT_EQ(report, (Report{{"taken for emptied", ""}, {"trashed", "keptx1 "}}));
}

// What becomes of a preserved item "album" (a folder holding photo.jpg, or a file) of an exFAT
// stick, whose inode numbers tell nothing: only names, sizes and times are left to know it by.
enum class Then {
    NewFolderAtTheOldPlace,  // the Trash emptied, and another "album" made where it came from
    PutBack,                 // moved back where it came from as it was
    NamesakeTrashed,         // the Trash emptied, and another "album" with other bytes trashed
    StaysInTheTrash,
    AddedDeepInside,         // in the Trash, a file added deep inside it
    ChangedInPlace,          // in the Trash, its photo.jpg written over with other bytes
    // The same with bytes of the old length and the photo's time (`cp -p`): only the write tells.
    // Beside it caption.txt, not written, whose kept copy is made to hold other bytes of its size
    // and time: read, it would differ and go to "Deleted".
    ChangedInPlaceKeepingSizeAndTime,
};
enum class Agent {
    Runs,         // throughout
    Rests,        // throughout, and the change comes once the tree is at rest (settled and watched)
    RunsAsUsual,  // throughout, with the agent's own one-second wait: the change fits in one burst
    Stopped,      // not running meanwhile
    Remounted,    // not running, and the stick ejected and mounted through another device elsewhere
};
struct NamesakeCase {
    const char *name;
    Then then;
    Agent agent;
    bool recordLost = false;  // its record removed by hand while no agent ran
    bool file = false;        // "album" is a file
};

// What "Trashed" and "Deleted" keep once the checks have settled, and "Deleted" once the Trash
// is emptied at the end.
struct Outcome {
    std::string trashed, deleted, emptied;
};
const std::map<Then, Outcome> kOutcomes = {
    {Then::NewFolderAtTheOldPlace, {"", "album:old photo ", "album:old photo "}},
    {Then::PutBack, {"", "", ""}},
    {Then::NamesakeTrashed, {"album:another photo ", "album:old photo ", "album:another photo album:old photo "}},
    {Then::StaysInTheTrash, {"album:old photo ", "", "album:old photo "}},
    {Then::AddedDeepInside, {"album:old photo ", "", "album:old photo "}},
    // Found again after the stick was away, nothing tells it from another folder of its name that
    // does not hold what was kept: the folder as it is now is kept anew beside it, and the old
    // entry, in doubt, is taken for emptied.
    {Then::ChangedInPlace, {"album:changed photo ", "album:old photo ", "album:changed photo album:old photo "}},
    {Then::ChangedInPlaceKeepingSizeAndTime, {"album:new photo ", "album:old photo ", "album:new photo album:old photo "}},
};
// Changed while the agent watched it, it is the folder its entry follows: the old photo alone
// reaches "Deleted", as an entry of its own, and the entry keeps the new one.
const std::map<Then, Outcome> kFollowedOutcomes = {
    {Then::ChangedInPlace, {"album:changed photo ", "photo.jpg:old photo ", "album:changed photo photo.jpg:old photo "}},
    {Then::ChangedInPlaceKeepingSizeAndTime,
     {"album:new photo ", "photo.jpg:old photo ", "album:new photo photo.jpg:old photo "}},
};

class Namesake : public ::testing::TestWithParam<NamesakeCase> {};

const Outcome &Expected(const NamesakeCase &c) {
    const bool watched = c.agent == Agent::Runs || c.agent == Agent::Rests || c.agent == Agent::RunsAsUsual;
    return watched && kFollowedOutcomes.contains(c.then) ? kFollowedOutcomes.at(c.then) : kOutcomes.at(c.then);
}

// What "Deleted" keeps whole: a folder emptied while a scan looks at it (its photo deleted, the
// folder not yet) may be kept a second time there, in part, which costs no kept byte.
std::string KeptWhole(const std::string &deleted) {
    std::string kept = KeptBytes(deleted);
    for (size_t part; (part = kept.find("album: ")) != std::string::npos;) kept.erase(part, 7);
    return kept;
}

// A match that the file system cannot vouch for never costs kept bytes: an item that is not the
// one kept is kept as a new entry, and the old entry reaches "Deleted" with its bytes. The item
// itself, put back as it was or still in the Trash, is known as before.
TEST_P(Namesake, AnotherItemOfTheSameNameNeverCostsTheKeptBytes) {
    const NamesakeCase &c = GetParam();
    if (const std::string why = WhyNoVolumes(FuseKind::ExFat); !why.empty()) GTEST_SKIP() << why;
    AgentHome home;
    testsupport::TempDir dir;
    const Report report = testsupport::RunInChild([&] {
        testsupport::EnterPrivateMountNamespace();
        const TwoLoopDevices devices(dir / "image", 16, FuseKind::ExFat);
        const std::string first = dir / "STICK";
        const std::string root = c.agent == Agent::Remounted ? dir / "STICK1" : first;
        MakeDirs(first);
        MakeDirs(root);
        devices.Mount(0, first);
        ProtectVolume(first);
        const std::string item = c.file ? "/work/album" : "/work/album/photo.jpg";
        testsupport::WriteItem(first + item, "old photo");
        if (c.then == Then::ChangedInPlaceKeepingSizeAndTime)
            WriteFile(first + "/work/album/caption.txt", "old caption");
        const std::string uid = std::to_string(getuid());
        const std::string trashed = "/.Trovemark/" + uid + "/Trashed", deleted = "/.Trovemark/" + uid + "/Deleted";
        const std::string trash = "/.Trash-" + uid;
        const TrashMonitorTimings timings{c.agent == Agent::RunsAsUsual ? 1000ms : 20ms};
        auto monitor = std::make_unique<TrashMonitor>(SettingsOfVolume(first), nullptr, timings);
        RunOk({"trash-put", first + "/work/album"});
        Require(WaitUntil([&] { return KeptBytes(first + trashed) == "album:old photo "; }), "not preserved");
        if (c.agent == Agent::Stopped || c.agent == Agent::Remounted) monitor.reset();
        if (c.agent == Agent::Remounted) {
            Eject(first);
            devices.Mount(1, root);
        }
        if (c.recordLost) {
            const std::string entry = Entries(root + trashed).at(0);
            Require(unlink(RecordOf(root + trashed, entry).c_str()) == 0, "removing the record");
        }
        // This volume's Trash alone is emptied (the trash-cli here empties every Trash).
        const auto empty = [&] {
            RunOk({"find", root + trash + "/files", root + trash + "/info", "-mindepth", "1", "-delete"});
        };
        // Settled a clock tick behind and watched: scans and checks pass the tree over.
        if (c.agent == Agent::Rests) std::this_thread::sleep_for(3500ms);
        const std::string photo = root + trash + "/files/album/photo.jpg";
        switch (c.then) {
        case Then::NewFolderAtTheOldPlace:
            empty();
            MakeDirs(root + "/work/album");
            break;
        case Then::PutBack:
            Require(rename((root + trash + "/files/album").c_str(), (root + "/work/album").c_str()) == 0 &&
                        unlink((root + trash + "/info/album.trashinfo").c_str()) == 0,
                    "putting it back");
            break;
        case Then::NamesakeTrashed:
            empty();
            testsupport::WriteItem(root + item, "another photo");
            RunOk({"trash-put", root + "/work/album"});
            break;
        case Then::StaysInTheTrash:
            break;
        case Then::AddedDeepInside: {
            // Whole at once: a copy caught between the file's making and its writing differs from
            // it afterwards, and the folder is then kept anew beside its entry, not added to it.
            const std::string whole = testsupport::WriteItem(root + "/added.jpg", "added");
            MakeDirs(root + trash + "/files/album/deep/er");
            Require(rename(whole.c_str(), (root + trash + "/files/album/deep/er/added.jpg").c_str()) == 0,
                    "adding the file");
            break;
        }
        case Then::ChangedInPlace:
            // Once its tree is at rest (settled a clock tick behind, and watched), a scan passes it
            // over but for its copies, which it looks at again: a few such scans come before the
            // next check (every 220 ms here).
            if (c.agent == Agent::Runs) std::this_thread::sleep_for(3500ms);
            WriteFile(photo, "changed photo");
            if (c.agent == Agent::Runs) std::this_thread::sleep_for(1000ms);
            break;
        case Then::ChangedInPlaceKeepingSizeAndTime: {
            const auto at = [](const timespec &time) {
                char text[64];
                std::snprintf(text, sizeof text, "@%lld.%09ld", static_cast<long long>(time.tv_sec), time.tv_nsec);
                return std::string(text);
            };
            // Only the agent's compare of the bytes tells this from the file it copied.
            const std::string caption = root + trashed + "/" + Entries(root + trashed).at(0) + "/album/caption.txt";
            const timespec captionTime = Stat(caption).st_mtim;
            WriteFile(caption, "unread text");
            RunOk({"touch", "-d", at(captionTime), caption});
            // As `cp -p` saves over it: written in place, then given the source's times at once.
            const timespec time = Stat(photo).st_mtim;
            const std::string source = dir / "new-photo";
            WriteFile(source, "new photo");
            RunOk({"touch", "-d", at(time), source});
            RunOk({"cp", "-p", source, photo});
            const struct stat now = Stat(photo);
            Require(now.st_size == 9 && now.st_mtim.tv_sec == time.tv_sec && now.st_mtim.tv_nsec == time.tv_nsec,
                    "the size or time not as before");
            break;
        }
        }
        if (!monitor) monitor = std::make_unique<TrashMonitor>(SettingsOfVolume(root), nullptr, timings);
        // Checks run as the coordinator's refreshes would ask for them, until one finds it settled.
        const Outcome &expected = Expected(c);
        WaitUntil([&] {
            RunCheck(*monitor);
            return KeptBytes(root + trashed) == expected.trashed && KeptWhole(root + deleted) == expected.deleted;
        });
        Report result{{"trashed", KeptBytes(root + trashed)}, {"deleted", KeptWhole(root + deleted)}};
        if (c.then == Then::PutBack) result["at the old place"] = ReadFile(root + item);
        if (c.then == Then::AddedDeepInside) {
            const std::string added = root + trashed + "/" + Entries(root + trashed).at(0) + "/album/deep/er/added.jpg";
            WaitUntil([&] { return Exists(added); });
            result["added"] = ReadFile(added);
        }
        empty();
        WaitUntil([&] { return Entries(root + trashed).empty(); });
        result["deleted once emptied"] = KeptWhole(root + deleted);
        monitor.reset();
        Eject(root);
        return result;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    const Outcome &expected = Expected(c);
    Report wanted{
        {"trashed", expected.trashed}, {"deleted", expected.deleted}, {"deleted once emptied", expected.emptied}};
    // Put back as it was, it is known as the item: its copy goes, and it stands whole where it was.
    if (c.then == Then::PutBack) wanted["at the old place"] = "old photo";
    if (c.then == Then::AddedDeepInside) wanted["added"] = "added";
    EXPECT_EQ(report, wanted);
}

INSTANTIATE_TEST_SUITE_P(
    ExFat, Namesake,
    ::testing::Values(
        NamesakeCase{"new_folder_at_the_old_place", Then::NewFolderAtTheOldPlace, Agent::Runs},
        NamesakeCase{"new_folder_at_the_old_place_remounted", Then::NewFolderAtTheOldPlace, Agent::Remounted},
        NamesakeCase{"put_back", Then::PutBack, Agent::Runs},
        NamesakeCase{"put_back_remounted", Then::PutBack, Agent::Remounted},
        NamesakeCase{"namesake_trashed_within_the_wait", Then::NamesakeTrashed, Agent::RunsAsUsual},
        NamesakeCase{"namesake_trashed_while_stopped", Then::NamesakeTrashed, Agent::Stopped},
        NamesakeCase{"namesake_trashed_remounted", Then::NamesakeTrashed, Agent::Remounted},
        // At start-up an entry without a record was cut short only when the Trash holds that item.
        NamesakeCase{"record_lost_namesake_trashed", Then::NamesakeTrashed, Agent::Stopped, true},
        NamesakeCase{"record_lost_file_namesake_trashed", Then::NamesakeTrashed, Agent::Stopped, true, true},
        NamesakeCase{"record_lost_item_still_in_the_trash", Then::StaysInTheTrash, Agent::Stopped, true},
        // Changed in the Trash, it is still the item, or else kept anew: nothing kept is written over.
        NamesakeCase{"added_deep_inside", Then::AddedDeepInside, Agent::Runs},
        NamesakeCase{"added_deep_inside_remounted", Then::AddedDeepInside, Agent::Remounted},
        NamesakeCase{"added_deep_inside_at_rest", Then::AddedDeepInside, Agent::Rests},
        NamesakeCase{"changed_in_place", Then::ChangedInPlace, Agent::Runs},
        NamesakeCase{"changed_in_place_remounted", Then::ChangedInPlace, Agent::Remounted},
        NamesakeCase{"changed_in_place_keeping_size_and_time_at_rest", Then::ChangedInPlaceKeepingSizeAndTime,
                     Agent::Rests}),
    [](const auto &info) { return std::string(info.param.name); });

// Two sticks of one label at once, mounted at "STICK" and "STICK1", then the other way round:
// the same names, perhaps the same inode numbers, at the place where the other's items were.
// Each keeps its own items, once.
TEST(VolumeMonitor, TwoSticksOfOneLabelEachKeepTheirOwnItemsWhereverTheyAreMounted) {
    if (const std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    AgentHome home;
    testsupport::TempDir dir;
    const Report report = testsupport::RunInChild([&] {
        testsupport::EnterPrivateMountNamespace();
        const std::string places[2] = {dir / "STICK", dir / "STICK1"};
        const std::string images[2] = {dir / "a.img", dir / "b.img"};
        for (int i = 0; i < 2; ++i) {
            testsupport::RunOrThrow({"truncate", "-s", "16M", images[i]});
            testsupport::RunOrThrow({"mkfs.ext4", "-q", "-F", "-m", "0", "-L", "STICK", images[i]});
            MakeDirs(places[i]);
            testsupport::RunOrThrow({"mount", "-o", "loop", images[i], places[i]});
            ProtectVolume(places[i]);
            testsupport::WriteItem(places[i] + "/work/report", images[i]);
        }
        {
            std::unique_ptr<TrashMonitor> monitors[2];
            for (int i = 0; i < 2; ++i) {
                monitors[i] = std::make_unique<TrashMonitor>(SettingsOfVolume(places[i]), nullptr,
                                                             TrashMonitorTimings{20ms});
                RunOk({"trash-put", places[i] + "/work/report"});
                const std::string trashed = places[i] + "/.Trovemark/" + std::to_string(getuid()) + "/Trashed";
                Require(WaitUntil([&] { return RecordedNames(trashed).size() == 1; }), "not preserved");
            }
            for (const std::string &place : places) Eject(place);
        }
        for (int i = 0; i < 2; ++i) testsupport::RunOrThrow({"mount", "-o", "loop", images[i], places[1 - i]});
        Report result;
        for (int i = 0; i < 2; ++i) {
            TrashMonitor monitor(SettingsOfVolume(places[1 - i]), nullptr, TrashMonitorTimings{20ms});
            ReportKept(monitor, places[1 - i], result, images[i] + " ");
            const std::string deleted = places[1 - i] + "/.Trovemark/" + std::to_string(getuid()) + "/Deleted";
            for (const std::string &entry : Entries(deleted))
                if (ReadRecord(RecordOf(deleted, entry))->name == "report")
                    result[images[i] + " bytes"] = ReadFile(deleted + "/" + entry + "/report");
        }
        return result;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    for (const std::string &image : {dir / "a.img", dir / "b.img"}) {
        EXPECT_EQ(report.at(image + " taken for emptied"), "") << image;
        EXPECT_EQ(report.at(image + " trashed"), "laterx1 reportx1 ") << image;
        EXPECT_EQ(report.at(image + " deleted"), "laterx1 reportx1 ") << image;
        EXPECT_EQ(report.at(image + " bytes"), image) << image;
    }
}

// Notes on the volume the name it goes by, as another agent of the user does: one that the note
// alone tells (as on a stick that udev has no record of), carried by a copy of its files too.
void NoteName(const std::string &root, const std::string &name) {
    const std::string folder = root + "/.Trovemark/" + std::to_string(getuid());
    MakeDirs(folder);
    Require(chmod(folder.c_str(), 0700) == 0, "chmod " + folder);
    WriteFile(folder + "/.Volume.new", "name=" + name + "\ntype=ext4\n");
    Require(rename((folder + "/.Volume.new").c_str(), (folder + "/Volume").c_str()) == 0, "no note");
}

// The lock files of the items folders, sorted.
std::string LockFiles(const AgentHome &home) {
    return testsupport::Run({"sh", "-c", "ls \"$0\" | sort", home.Home() + "/.local/state/trovemark"}).output;
}

// The monitor of a volume, replaced as the coordinator does when it fails.
class KeptMonitor {
public:
    explicit KeptMonitor(const std::string &root) : myRoot(root) { Replace(); }
    // Trashes the file of the volume's "work" and answers whether it was preserved in time.
    bool Preserves(const std::string &name) {
        WriteFile(myRoot + "/work/" + name, myRoot);
        RunOk({"trash-put", myRoot + "/work/" + name});
        const std::string trashed = myRoot + "/.Trovemark/" + std::to_string(getuid()) + "/Trashed";
        return WaitUntil([&] {
            if (myMonitor->HasFailed()) Replace();
            return RecordedNames(trashed).contains(name);
        });
    }

private:
    void Replace() {
        myMonitor.reset();
        myMonitor = std::make_unique<TrashMonitor>(SettingsOfVolume(myRoot), nullptr, TrashMonitorTimings{20ms});
    }
    std::string myRoot;
    std::unique_ptr<TrashMonitor> myMonitor;
};

// A stick and a file-by-file copy of it (its note included) mounted after it: the copy's monitor
// takes the name's lock before the stick is learnt at all, so before the clash shows. The stick
// keeps the name; the copy's monitor moves to the lock of the one made up for it at once, and
// neither waits for the other: each stick is protected.
TEST(VolumeMonitor, ACopyLockedUnderItsSticksNameBeforeTheClashShowedLetsItGo) {
    if (const std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    AgentHome home;
    testsupport::TempDir dir;
    const Report report = testsupport::RunInChild([&] {
        testsupport::EnterPrivateMountNamespace();
        const std::string roots[2] = {dir / "STICK", dir / "COPY"};
        for (const std::string &root : roots) {
            testsupport::MountExt4(root + ".img", root, "rw", 16);
            ProtectVolume(root);
            NoteName(root, "id:copied");
            MakeDirs(root + "/work");
        }
        KeptMonitor copy(roots[1]);
        Require(copy.Preserves("first"), "the copy is not protected");
        KeptMonitor stick(roots[0]);
        Report r;
        r["stick"] = stick.Preserves("first") ? "kept" : "not kept";
        r["copy"] = copy.Preserves("second") ? "kept" : "not kept";
        for (const std::string &root : roots)
            r[root + " note"] = ReadFile(root + "/.Trovemark/" + std::to_string(getuid()) + "/Volume");
        r["lock files"] = LockFiles(home);
        return r;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("stick"), "kept");
    EXPECT_EQ(report.at("copy"), "kept");
    EXPECT_EQ(report.at(dir / "STICK note"), "name=id:copied\ntype=ext4\n");
    EXPECT_NE(report.at(dir / "COPY note"), report.at(dir / "STICK note"));
    EXPECT_EQ(std::count(report.at("lock files").begin(), report.at("lock files").end(), '\n'), 2)
        << report.at("lock files");
}

// What the monitor was doing when its volume was renamed.
enum class RenamedWhile {
    Watching,
    AwaitingTrash,  // waiting for its Trash folder, removed by hand, to come back
};

class RenamedVolume : public ::testing::TestWithParam<RenamedWhile> {};

// The note of a volume changed under its working monitor, as another agent of the user that
// found a clash first changes it: the monitor lets go of its old name's lock and works under the
// new one's within moments, not at some later restart of its watch, nor once its Trash folder
// is back.
TEST_P(RenamedVolume, ItsMonitorTakesTheNewNamesLock) {
    if (const std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    AgentHome home;
    testsupport::TempDir dir;
    const Report report = testsupport::RunInChild([&] {
        testsupport::EnterPrivateMountNamespace();
        const std::string root = dir / "STICK";
        testsupport::MountExt4(root + ".img", root, "rw", 16);
        ProtectVolume(root);
        NoteName(root, "id:before");
        MakeDirs(root + "/work");
        KeptMonitor monitor(root);
        Require(monitor.Preserves("first"), "not protected");
        const std::string before = LockFiles(home);
        const std::string trash = root + "/.Trash-" + std::to_string(getuid()) + "/files";
        if (GetParam() == RenamedWhile::AwaitingTrash) RunOk({"rm", "-rf", trash});
        NoteName(root, "id:after");
        Report r;
        r["old lock"] = WaitUntil([&] { return LockFiles(home) != before; }) ? "let go" : "held";
        MakeDirs(trash);
        r["kept after"] = monitor.Preserves("second") ? "kept" : "not kept";
        ItemsFolderLock lock;
        r["new name's lock"] = !lock.Open(root + "/.Trovemark/" + std::to_string(getuid())) ? "none"
                               : lock.TryTake()                                            ? "free"
                                                                                           : "held";
        r["lock files"] = LockFiles(home);
        return r;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("old lock"), "let go");
    EXPECT_EQ(report.at("kept after"), "kept");
    EXPECT_EQ(report.at("new name's lock"), "held");
    EXPECT_EQ(std::count(report.at("lock files").begin(), report.at("lock files").end(), '\n'), 1)
        << report.at("lock files");
}

INSTANTIATE_TEST_SUITE_P(VolumeMonitor, RenamedVolume,
                         ::testing::Values(RenamedWhile::Watching, RenamedWhile::AwaitingTrash),
                         [](const auto &info) {
                             return info.param == RenamedWhile::Watching ? "watching" : "awaiting_its_trash";
                         });

// A stick pulled out while a large folder of it is being mirrored (a lazy unmount: the scan's
// open folders keep the file system alive a while, its paths are gone at once): the monitor
// ends quietly and the home Trash stays protected. Back again, what was preserved before is
// still there, and nothing half-made counts as an entry: the folder ends up kept once, whole.
TEST(VolumeMonitor, AVolumePulledOutDuringAScanEndsItsMonitorAndLeavesNoHalfEntry) {
    if (const std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    AgentHome home;
    testsupport::TempDir dir;
    const Report report = testsupport::RunInChild([&] {
        testsupport::EnterPrivateMountNamespace();
        const TwoLoopDevices devices(dir / "image", 64);
        const std::string root = dir / "STICK";
        MakeDirs(root);
        testsupport::RunOrThrow({"mount", devices[0], root});
        ProtectVolume(root);
        const std::string trashed = root + "/.Trovemark/" + std::to_string(getuid()) + "/Trashed";
        testsupport::WriteItem(root + "/work/kept", "kept bytes");
        for (int folder = 0; folder < 100; ++folder) {
            MakeDirs(root + "/work/large/" + std::to_string(folder));
            for (int file = 0; file < 100; ++file)
                WriteFile(root + "/work/large/" + std::to_string(folder) + "/" + std::to_string(file), "x");
        }
        home.WriteSettings();
        const auto homeMonitor = home.StartMonitor();
        Report result;
        {
            TrashMonitor monitor(SettingsOfVolume(root), nullptr, TrashMonitorTimings{20ms});
            RunOk({"trash-put", root + "/work/kept"});
            Require(WaitUntil([&] { return RecordedNames(trashed).size() == 1; }), "not preserved");
            RunOk({"trash-put", root + "/work/large"});
            Require(WaitUntil([&] { return Entries(trashed).size() == 2; }, 30s, 1ms), "no mirror begun");
            Require(umount2(root.c_str(), MNT_DETACH) == 0, "pulling the stick out");
            result["monitor ended"] = WaitUntil([&] { return monitor.HasFailed(); }, 30s) ? "yes" : "no";
            // Let go as it ends, while it still waits to be destroyed: the home monitor's is left.
            const std::filesystem::directory_iterator locks(home.Home() + "/.local/state/trovemark");
            result["locks held"] = std::to_string(std::distance(begin(locks), end(locks)));
        }
        WriteFile(home.Work("meanwhile"), "meanwhile");
        RunOk({"trash-put", home.Work("meanwhile")});
        result["home"] = WaitUntil([&] { return RecordedNames(home.Trashed()).size() == 1; }) ? "protected" : "not";

        testsupport::RunOrThrow({"mount", devices[0], root});
        TrashMonitor monitor(SettingsOfVolume(root), nullptr, TrashMonitorTimings{20ms});
        const std::string large = root + "/.Trash-" + std::to_string(getuid()) + "/files/large";
        const std::map<std::string, int> both = {{"kept", 1}, {"large", 1}};
        WaitUntil([&] { return RecordedNames(trashed) == both; }, 30s);
        // The first scan mirrors the rest of the folder into its entry.
        const auto notKept = [&] { return testsupport::Run({"find", large, "-type", "f", "-links", "1"}).output; };
        WaitUntil([&] { return notKept().empty(); }, 30s);
        RunCheck(monitor);
        result["trashed"] = Kept(trashed);
        result["entries"] = std::to_string(Entries(trashed).size());
        result["files not kept"] = notKept();
        for (const std::string &entry : Entries(trashed))
            if (const auto record = ReadRecord(RecordOf(trashed, entry)); record && record->name == "kept")
                result["kept bytes"] = ReadFile(trashed + "/" + entry + "/kept");
        return result;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("monitor ended"), "yes");
    EXPECT_EQ(report.at("locks held"), "1");
    EXPECT_EQ(report.at("home"), "protected");
    EXPECT_EQ(report.at("trashed"), "keptx1 largex1 ");
    EXPECT_EQ(report.at("entries"), "2");
    EXPECT_EQ(report.at("files not kept"), "");
    EXPECT_EQ(report.at("kept bytes"), "kept bytes");
}

// A shared ".Trash" (sticky, open to all) made on a protected volume while it is mounted: the
// Trash tools use ".Trash/$uid" from then on, and so does the monitor from the next refresh on.
// What stays in ".Trash-$uid" is still trashed, not put back; both are kept until emptied.
TEST(VolumeMonitor, ASharedTrashMadeWhileMountedIsProtectedFromTheNextRefreshOn) {
    if (const std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    AgentHome home;
    testsupport::TempDir dir;
    const std::string uid = std::to_string(getuid());
    const Report report = testsupport::RunInChild([&] {
        testsupport::EnterPrivateMountNamespace();
        const std::string root = dir / "STICK";
        testsupport::MountExt4(dir / "image", root, "rw", 16);
        ProtectVolume(root);
        testsupport::WriteItem(root + "/work/before", "before");
        testsupport::WriteItem(root + "/work/after", "after");
        const std::string items = root + "/.Trovemark/" + uid;
        // No idle rescan comes within the test: only the refresh can bring the new Trash.
        TrashMonitor monitor(SettingsOfVolume(root), nullptr, TrashMonitorTimings{20ms, 1000000});
        RunOk({"gio", "trash", root + "/work/before"});
        Require(WaitUntil([&] { return RecordedNames(items + "/Trashed").contains("before"); }), "not preserved");

        MakeDirs(root + "/.Trash");
        Require(chmod((root + "/.Trash").c_str(), 01777) == 0, "making .Trash shared");
        monitor.Refresh(SettingsOfVolume(root), true);
        RunOk({"gio", "trash", root + "/work/after"});
        Report result;
        result["in the shared Trash"] = Exists(root + "/.Trash/" + uid + "/files/after") ? "yes" : "no";
        WaitUntil([&] { return RecordedNames(items + "/Trashed").contains("after"); }, 5s);
        RunCheck(monitor);
        result["trashed"] = Kept(items + "/Trashed");
        result["taken for emptied"] = Kept(items + "/Deleted");
        for (const std::string &trash : {root + "/.Trash-" + uid, root + "/.Trash/" + uid})
            RunOk({"find", trash + "/files", trash + "/info", "-mindepth", "1", "-delete"});
        WaitUntil([&] { return Entries(items + "/Trashed").empty(); });
        result["deleted"] = Kept(items + "/Deleted");
        return result;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("in the shared Trash"), "yes");
    EXPECT_EQ(report.at("trashed"), "afterx1 beforex1 ");
    EXPECT_EQ(report.at("taken for emptied"), "");
    EXPECT_EQ(report.at("deleted"), "afterx1 beforex1 ");
}

// A stick as a desktop mounts it for an ordinary user: root serves it through FUSE with that
// user's uid= and gid=, from a loop device that it may be plugged back in on.
class UserStick {
public:
    UserStick(FuseKind kind, const std::string &image) : myKind(kind), myImage(image) {
        testsupport::RunOrThrow({"truncate", "-s", "16M", image});
        testsupport::RunOrThrow(testsupport::FuseFormatCommand(kind, image));
        myUUID = testsupport::Run({"blkid", "-p", "-s", "UUID", "-o", "value", image}).output;
        myUUID = myUUID.substr(0, myUUID.find('\n'));
    }
    // Plugged in on that loop device, or on the first free one. A device let go stays busy until
    // the FUSE server that had it has ended, a moment after its unmount.
    void Plug(const std::string &device = {}) {
        std::string why;
        WaitUntil(
            [&] {
                try {
                    myDevice.emplace(myImage, device);
                } catch (const std::exception &e) {
                    why = e.what();
                }
                return myDevice.has_value();
            },
            20s, 50ms);
        Require(myDevice.has_value(), why);
    }
    // Let go at once, or when its server has ended.
    void Pull() { myDevice.reset(); }
    void RecordAsUdevDoes() const {
        testsupport::RecordAsUdevDoes(Stat(Device()).st_rdev, myUUID, myKind == FuseKind::ExFat ? "exfat" : "ntfs");
    }
    void Mount(const std::string &folder, const testsupport::ThrowAwayAccount &user) const {
        MakeDirs(folder);
        std::vector<std::string> command = testsupport::FuseMountCommand(myKind, Device(), folder);
        command.insert(command.begin() + 1,
                       {"-o", "uid=" + std::to_string(user.Uid()) + ",gid=" + std::to_string(user.Gid())});
        testsupport::MountThroughFuse(command);
    }
    const std::string &Device() const { return myDevice->Path(); }

private:
    FuseKind myKind;
    std::string myImage;
    std::string myUUID;
    std::optional<testsupport::LoopDevice> myDevice;
};

// An ordinary user's agent in a child of its own, as the account whose home is in the password
// database (where its lock folder is): it protects the volumes mounted at `places` and then,
// until the file "stop" appears in the folder, brings a monitor to every protected volume as the
// coordinator's refresh does (a monitor whose volume went stays until it fails).
pid_t StartUserAgent(const testsupport::ThrowAwayAccount &user, const testsupport::TempDir &dir,
                     const std::vector<std::string> &places) {
    const pid_t agent = fork();
    if (agent != 0) return agent;
    try {
        testsupport::BecomeUser(user.Uid(), user.Gid());
        for (const std::string &place : places) ProtectVolume(place);
        std::map<int16_t, std::unique_ptr<TrashMonitor>> monitors;
        while (!Exists(dir / "stop")) {
            std::erase_if(monitors, [](const auto &entry) { return entry.second->HasFailed(); });
            VolumeIterator volumes;
            while (volumes.Next()) {
                TrovemarkSettings settings;
                settings.LoadSettingsForVolume(volumes);
                if (!settings.Enabled()) continue;
                auto &monitor = monitors[volumes.VolumeRefNum()];
                if (monitor)
                    monitor->Refresh(settings, true);
                else
                    monitor = std::make_unique<TrashMonitor>(settings, nullptr, TrashMonitorTimings{20ms});
            }
            usleep(100000);
        }
    } catch (...) {
        _exit(1);
    }
    _exit(0);
}

// Trashes with trash-cli as the user, into the volume's Trash.
void TrashAsUser(const testsupport::ThrowAwayAccount &user, const std::string &path) {
    RunOk({"setpriv", "--reuid=" + std::to_string(user.Uid()), "--regid=" + std::to_string(user.Gid()),
           "--clear-groups", "--reset-env", "trash-put", path});
}

// How many times the process has each of its lock files open, as "count " words, sorted.
std::string LockFilesOpen(pid_t process) {
    std::map<std::string, int> open;
    for (const auto &fd : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(fd.path(), error);
        if (target.ends_with(".lock")) ++open[target];
    }
    std::string text;
    for (const auto &[file, count] : open) text += std::to_string(count) + " ";
    return text;
}

struct ReplugCase {
    const char *name;
    bool udev;  // udev's records of the devices, as on a desktop; else none at all
    // The records are not written again at the re-plug: each device's tells of the stick it had.
    bool recordsLag = false;
};

class TwoSticksReplugged : public ::testing::TestWithParam<ReplugCase> {};

// An exFAT and an NTFS stick protected by an ordinary user's agent, which may not read the
// devices; both pulled out while it runs and plugged back in at other places, the exFAT one
// first, so that the NTFS one comes back on the device the exFAT one had. Each keeps every item
// once, protects what is trashed after, and each lock file is open once.
TEST_P(TwoSticksReplugged, EachKeepsItsItemsOnceAndStaysProtected) {
    if (const std::string why = testsupport::WhyNoFuseMounts(); !why.empty()) GTEST_SKIP() << why;
    if (const std::string why = testsupport::ThrowAwayAccount::WhyNot(); !why.empty()) GTEST_SKIP() << why;
    testsupport::TempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    const Report report = testsupport::RunInChild([&] {
        const testsupport::ThrowAwayAccount user(dir / "home");
        const std::string uid = std::to_string(user.Uid());
        testsupport::EnterPrivateMountNamespace();
        testsupport::HideUdevDatabase();
        UserStick sticks[2] = {{FuseKind::ExFat, dir / "exfat.img"}, {FuseKind::Ntfs, dir / "ntfs.img"}};
        const char *names[2] = {"exfat", "ntfs"};
        std::vector<std::string> places;
        for (int i = 0; i < 2; ++i) {
            sticks[i].Plug();
            if (GetParam().udev) sticks[i].RecordAsUdevDoes();
            places.push_back(dir / names[i]);
            sticks[i].Mount(places[i], user);
            testsupport::WriteItem(places[i] + "/work/file", names[i]);
            testsupport::WriteItem(places[i] + "/work/folder/inner", names[i]);
        }
        const pid_t agent = StartUserAgent(user, dir, places);
        const auto items = [&](const std::string &place, const char *folder) {
            return place + "/.Trovemark/" + uid + "/" + folder;
        };
        Report result;
        try {
            const std::map<std::string, int> both = {{"file", 1}, {"folder", 1}};
            for (int i = 0; i < 2; ++i) {
                Require(WaitUntil([&] { return Exists(places[i] + "/.Trovemark/" + uid + ".plist"); }), "not protected");
                TrashAsUser(user, places[i] + "/work/file");
                TrashAsUser(user, places[i] + "/work/folder");
                Require(WaitUntil([&] { return RecordedNames(items(places[i], "Trashed")) == both; }), "not preserved");
            }
            for (int i = 0; i < 2; ++i) Eject(places[i]);
            const std::string devices[2] = {sticks[0].Device(), sticks[1].Device()};
            for (UserStick &stick : sticks) stick.Pull();
            // Both plugged back before anything slower: a device left free meanwhile may be taken
            // by a stick of another test running beside this one.
            for (int i = 0; i < 2; ++i) sticks[i].Plug(devices[1 - i]);
            for (int i = 0; i < 2; ++i) {
                if (GetParam().udev && !GetParam().recordsLag) sticks[i].RecordAsUdevDoes();
                places[i] = dir / (std::string(names[i]) + "1");
                sticks[i].Mount(places[i], user);
                testsupport::WriteItem(places[i] + "/work/later", names[i]);
                TrashAsUser(user, places[i] + "/work/later");
            }
            for (int i = 0; i < 2; ++i) {
                const std::string prefix = std::string(names[i]) + " ";
                WaitUntil([&] { return RecordedNames(items(places[i], "Trashed")).contains("later"); }, 10s);
                result[prefix + "trashed"] = Kept(items(places[i], "Trashed"));
                result[prefix + "entries"] = std::to_string(Entries(items(places[i], "Trashed")).size());
                result[prefix + "taken for emptied"] = Kept(items(places[i], "Deleted"));
            }
            result["locks open"] = LockFilesOpen(agent);
            for (int i = 0; i < 2; ++i) {
                const std::string trash = places[i] + "/.Trash-" + uid;
                RunOk({"find", trash + "/files", trash + "/info", "-mindepth", "1", "-delete"});
            }
            for (int i = 0; i < 2; ++i) {
                WaitUntil([&] { return Entries(items(places[i], "Trashed")).empty(); }, 10s);
                result[std::string(names[i]) + " deleted"] = Kept(items(places[i], "Deleted"));
            }
        } catch (const std::exception &e) {
            result["error"] = e.what();
        }
        WriteFile(dir / "stop", "");
        waitpid(agent, nullptr, 0);
        for (const std::string &place : places) testsupport::Run({"umount", place});
        for (UserStick &stick : sticks) stick.Pull();
        return result;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    for (const std::string stick : {"exfat", "ntfs"}) {
        EXPECT_EQ(report.at(stick + " trashed"), "filex1 folderx1 laterx1 ") << stick;
        EXPECT_EQ(report.at(stick + " entries"), "3") << stick;
        EXPECT_EQ(report.at(stick + " taken for emptied"), "") << stick;
        // On exFAT, and where nothing tells the NTFS stick's type (no udev record; the user may
        // not read the device) or a record telling of the stick before says "exfat", a folder
        // emptied while a scan walks it may be kept a second time.
        const std::string deleted = report.at(stick + " deleted");
        const bool handledAsExFat = stick == "exfat" || !GetParam().udev || GetParam().recordsLag;
        EXPECT_TRUE(deleted == "filex1 folderx1 laterx1 " || (handledAsExFat && deleted == "filex1 folderx2 laterx1 "))
            << stick << ": " << deleted;
    }
    EXPECT_EQ(report.at("locks open"), "1 1 ");
}

INSTANTIATE_TEST_SUITE_P(Udev, TwoSticksReplugged,
                         ::testing::Values(ReplugCase{"with_udev_records", true},
                                           ReplugCase{"with_udev_records_of_the_sticks_before", true, true},
                                           ReplugCase{"without_udev", false}),
                         [](const auto &info) { return info.param.name; });

}  // namespace
