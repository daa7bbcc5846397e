// A protected volume that fills up while the monitor mirrors a folder: a small loop-mounted
// ext4 with only a few inodes and blocks left. Nothing in the Trash is lost, no entry that
// was cut short carries a record (only a recorded entry counts as whole), and once space
// returns both the folder and a file are preserved.
#include "AgentTestSupport.h"
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <thread>

using namespace agenttest;
using testsupport::Report;

namespace {

constexpr int kSubfolders = 12;
constexpr int kFilesPerFolder = 4;

// The album: sub-folders with a few files each.
void MakeAlbum(const std::string &album) {
    for (int i = 0; i < kSubfolders; ++i)
        for (int j = 0; j < kFilesPerFolder; ++j)
            testsupport::WriteItem(album + "/sub" + std::to_string(i) + "/photo" + std::to_string(j), "photo " + std::to_string(j));
}

// Takes every free inode and block of the volume with files in the folder, then gives back a
// few of each, fewer than the album's copy needs.
void FillVolume(const std::string &filler, int inodesLeft, off_t blocksLeft) {
    MakeDirs(filler);
    int count = 0;
    for (;; ++count) {
        const int fd = open((filler + "/" + std::to_string(count)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) break;
        close(fd);
    }
    Require(errno == ENOSPC, "the inodes did not run out");
    const std::string big = filler + "/0";
    const int fd = open(big.c_str(), O_WRONLY);
    const std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    fsync(fd);
    struct stat st;
    fstat(fd, &st);
    Require(ftruncate(fd, st.st_size > blocksLeft * 1024 ? st.st_size - blocksLeft * 1024 : 0) == 0, "truncate");
    close(fd);
    for (int i = 1; i <= inodesLeft; ++i) unlink((filler + "/" + std::to_string(count - i)).c_str());
}

// Every recorded entry holds the whole item: a hard link of each file of the Trash item.
std::string RecordedButIncomplete(const std::string &trashed, const std::string &trash) {
    std::string wrong;
    for (const std::string &entry : Entries(trashed)) {
        const auto record = ReadRecord(RecordOf(trashed, entry));
        if (!record) continue;
        const std::string copy = trashed + "/" + entry + "/" + record->name;
        const std::string item = trash + "/" + record->name;
        if (!record->directory) {
            if (!SameFile(copy, item)) wrong += record->name + " ";
            continue;
        }
        for (int i = 0; i < kSubfolders; ++i)
            for (int j = 0; j < kFilesPerFolder; ++j) {
                const std::string photo = "/sub" + std::to_string(i) + "/photo" + std::to_string(j);
                if (!SameFile(copy + photo, item + photo)) wrong += record->name + photo + " ";
            }
    }
    return wrong;
}

bool TrashIntact(const std::string &trash) {
    for (int i = 0; i < kSubfolders; ++i)
        for (int j = 0; j < kFilesPerFolder; ++j)
            if (ReadFile(trash + "/album/sub" + std::to_string(i) + "/photo" + std::to_string(j)) !=
                "photo " + std::to_string(j))
                return false;
    return ReadFile(trash + "/note.txt") == "note";
}

// Runs `body` in a child of its own mount namespace, with a small protected ext4 volume mounted
// at `root`, and a home of its own; `uid` is the user's id as the volume's folders name it.
Report OnSmallVolume(const std::function<Report(const std::string &root, const std::string &uid)> &body) {
    AgentHome home;
    testsupport::TempDir dir;
    return testsupport::RunInChild([&] {
        testsupport::EnterPrivateMountNamespace();
        const std::string root = dir / "volume";
        testsupport::MountExt4(dir / "image", root, "rw", 4);
        ProtectVolume(root);
        return body(root, std::to_string(getuid()));
    });
}

// Trashes work/`name` of the volume, and answers its entry once a monitor, stopped since, kept it.
std::string KeptByAMonitorThatStops(const std::string &root, const std::string &uid, const std::string &name) {
    RunOk({"trash-put", root + "/work/" + name});
    TrashMonitor monitor(SettingsOfVolume(root), nullptr, TrashMonitorTimings{20ms});
    std::string entry;
    Require(WaitUntil([&] { return !(entry = WaitForOneEntry(root + "/.Trovemark/" + uid + "/Trashed")).empty(); }),
            "not preserved");
    return entry;
}

TEST(FullVolume, ACopyCutShortIsNoEntryAndTheItemIsPreservedOnceSpaceReturns) {
    if (const std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    const Report report = OnSmallVolume([&](const std::string &root, const std::string &uid) {
        const std::string trashFolder = root + "/.Trash-" + uid;
        const std::string trash = trashFolder + "/files";
        MakeDirs(trash);
        MakeDirs(trashFolder + "/info");
        chmod(trashFolder.c_str(), 0700);
        MakeAlbum(root + "/work/album");
        WriteFile(root + "/work/note.txt", "note");
        for (const char *name : {"album", "note.txt"})
            WriteFile(trashFolder + "/info/" + name + ".trashinfo",
                      std::string("[Trash Info]\nPath=work/") + name + "\nDeletionDate=2026-01-01T00:00:00\n");

        const std::string trashed = root + "/.Trovemark/" + uid + "/Trashed";
        auto monitor = std::make_unique<TrashMonitor>(SettingsOfVolume(root), nullptr, TrashMonitorTimings{20ms});
        Require(WaitUntil([&] { return Exists(trashed); }), "the monitor made no items folder");

        FillVolume(root + "/filler", 4, 4);
        // Into the Trash as trash-cli moves items, which needs no space.
        Require(rename((root + "/work/album").c_str(), (trash + "/album").c_str()) == 0, "album not trashed");
        Require(rename((root + "/work/note.txt").c_str(), (trash + "/note.txt").c_str()) == 0, "note not trashed");

        Report result;
        // Many scans, each trying the items anew, while the space lacks.
        for (int i = 0; i < 50; ++i) {
            result["recorded but incomplete while full"] += RecordedButIncomplete(trashed, trash);
            std::this_thread::sleep_for(10ms);
        }
        result["trash intact while full"] = TrashIntact(trash) ? "yes" : "no";

        testsupport::Run({"rm", "-rf", root + "/filler"});
        const std::map<std::string, int> both = {{"album", 1}, {"note.txt", 1}};
        const auto preserved = [&] { return RecordedNames(trashed) == both && RecordedButIncomplete(trashed, trash).empty(); };
        result["preserved once space returned"] = WaitUntil(preserved, 5s) ? "yes" : "no";
        result["recorded names"] = "";
        for (const auto &[name, count] : RecordedNames(trashed))
            result["recorded names"] += name + " x" + std::to_string(count) + " ";
        result["trash intact at the end"] = TrashIntact(trash) ? "yes" : "no";
        result["failed"] = monitor->HasFailed() ? "yes" : "no";
        return result;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("recorded but incomplete while full"), "");
    EXPECT_EQ(report.at("trash intact while full"), "yes");
    EXPECT_EQ(report.at("trash intact at the end"), "yes");
    EXPECT_EQ(report.at("failed"), "no");
    EXPECT_EQ(report.at("preserved once space returned"), "yes") << report.at("recorded names");
}

// An entry whose record was lost and whose item was emptied while no agent ran, on a volume with
// no inode left for a record: at start-up it keeps its data, and once space returns it gets its
// record again and reaches "Deleted".
TEST(FullVolume, AnEntryWhoseRecordCannotBeWrittenAtStartUpKeepsItsData) {
    if (const std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    const Report report = OnSmallVolume([&](const std::string &root, const std::string &uid) {
        testsupport::WriteItem(root + "/work/note.txt", "note");
        const std::string items = root + "/.Trovemark/" + uid;
        const TrovemarkSettings settings = SettingsOfVolume(root);
        const std::string entry = KeptByAMonitorThatStops(root, uid, "note.txt");
        std::unique_ptr<TrashMonitor> monitor;
        Require(unlink(RecordOf(items + "/Trashed", entry).c_str()) == 0, "record not removed");
        RunOk({"find", root + "/.Trash-" + uid, "-mindepth", "2", "-delete"});  // emptied meanwhile
        FillVolume(root + "/filler", 0, 0);

        monitor = std::make_unique<TrashMonitor>(settings, nullptr, TrashMonitorTimings{20ms});
        Require(WaitUntil([&] { return !monitor->IsChecking(); }), "no start");
        Report result;
        result["kept while full"] = ReadFile(items + "/Trashed/" + entry + "/note.txt");
        testsupport::Run({"rm", "-rf", root + "/filler"});
        WaitUntil([&] {
            monitor->CheckItems(true);
            return RecordedNames(items + "/Deleted") == std::map<std::string, int>{{"note.txt", 1}};
        });
        result["deleted"] = ReadFile(items + "/Deleted/" + entry + "/note.txt");
        return result;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("kept while full"), "note");
    EXPECT_EQ(report.at("deleted"), "note");
}

// An entry cut short while it was made (the agent stopped during the copy) cannot resume at the
// next start while no inode is left for its record: it goes to "Deleted" with all it kept, where
// checks and expiry leave it without a record until space returns, and it is recorded then.
TEST(FullVolume, AnEntryCutShortThatCannotResumeGoesToDeletedWithAllItKept) {
    if (const std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    const Report report = OnSmallVolume([&](const std::string &root, const std::string &uid) {
        MakeAlbum(root + "/work/album");
        const std::string items = root + "/.Trovemark/" + uid;
        const TrovemarkSettings settings = SettingsOfVolume(root);
        const std::string entry = KeptByAMonitorThatStops(root, uid, "album");
        std::unique_ptr<TrashMonitor> monitor;
        MakeDirs(items + "/Deleted");
        Require(unlink(RecordOf(items + "/Trashed", entry).c_str()) == 0, "record not removed");  // as if cut short
        FillVolume(root + "/filler", 0, 0);

        monitor = std::make_unique<TrashMonitor>(settings, nullptr, TrashMonitorTimings{20ms});
        const auto passes = [&](int count) {
            for (int i = 0; i < count; ++i) {
                Require(WaitUntil([&] { return !monitor->IsChecking(); }), "no pass ended");
                monitor->CheckItems(false);
            }
        };
        passes(3);
        const std::string kept = items + "/Deleted/" + entry + "/album";
        Report result;
        for (int i = 0; i < kSubfolders; ++i)
            for (int j = 0; j < kFilesPerFolder; ++j) {
                const std::string photo = "/sub" + std::to_string(i) + "/photo" + std::to_string(j);
                if (!SameFile(kept + photo, root + "/.Trash-" + uid + "/files/album" + photo))
                    result["not kept while full"] += photo + " ";
            }
        testsupport::Run({"rm", "-rf", root + "/filler"});
        result["recorded once space returned"] = WaitUntil([&] {
            monitor->CheckItems(false);
            return Exists(RecordOf(items + "/Deleted", entry));
        }) ? "yes" : "no";
        return result;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_FALSE(report.contains("not kept while full")) << report.at("not kept while full");
    EXPECT_EQ(report.at("recorded once space returned"), "yes");
}

}  // namespace
