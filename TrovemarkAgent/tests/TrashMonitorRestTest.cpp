// A monitor at rest and trees of any depth: idle rescans of what is preserved change nothing
// on disk and open none of its folders, yet what is added deep inside a preserved folder later
// still joins its entry (at once where the folder is watched, at the next idle rescan where no
// watch could be had), even while it is written on and on, and a file deep inside that no link
// keeps is looked at again; folders that leave a tree lose their watches; a folder opened up to
// be listed gets its mode back even when the monitor is stopped inside it; a tree deeper than
// one path can name is preserved, emptied and expired whole.
#include "AgentTestSupport.h"
#include "ChildProcess.h"
#include "FolderWatch.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

using namespace agenttest;
using testsupport::InotifyWatches;
using testsupport::Report;

namespace {

// The folders of the trashed "project" below its top, and a file deep inside it.
const std::vector<std::string> kInnerFolders = {"/src", "/src/lib", "/src/lib/deep", "/locked"};
constexpr const char *kLate = "/src/lib/deep/late.c";

// Trashes "project" (a tree with a link and a read-only folder) and waits until it is
// preserved; its mirror's path, empty when it never was.
std::string TrashProject(const AgentHome &home) {
    testsupport::WriteItem(home.Work("project/src/lib/deep/file.c"), "int x;");
    testsupport::WriteItem(home.Work("project/README"), "read me");
    symlink("src/lib", home.Work("project/shortcut").c_str());
    testsupport::WriteItem(home.Work("project/locked/inside"), "kept");
    chmod(home.Work("project/locked").c_str(), 0555);  // a mode the mirror must take without setting it again
    RunOk({"trash-put", home.Work("project")});
    const std::string entry = WaitForOneEntry(home.Trashed());
    if (entry.empty()) return {};
    const std::string kept = home.Trashed(entry) + "/project";
    const bool whole = WaitUntil([&] { return Exists(kept + "/src/lib/deep/file.c") && Exists(kept + "/locked/inside"); });
    return whole ? kept : std::string();
}

// A monitor of a home with the given timings, once it has preserved the trashed "project";
// `kept` is empty when it never did.
struct PreservedProject {
    explicit PreservedProject(TrashMonitorTimings timings)
        : monitor((home.WriteSettings(), home.StartMonitor(nullptr, timings))), kept(TrashProject(home)) {}
    AgentHome home;
    std::unique_ptr<TrashMonitor> monitor;
    std::string kept;
};

// Adds a file deep inside the trashed project: true once its mirror holds it, as the same file.
bool LateAdditionIsKept(const AgentHome &home, const std::string &kept, std::chrono::milliseconds within) {
    const std::string late = home.TrashFiles() + "/project" + kLate;
    WriteFile(late, "int late;");
    return WaitUntil([&] { return Exists(kept + kLate); }, within) && SameFile(kept + kLate, late);
}

// Counts the openings and readings of folders from the moment it is made.
class FolderOpenings {
public:
    explicit FolderOpenings(const std::vector<std::string> &folders) : myFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        for (const std::string &folder : folders) inotify_add_watch(myFd, folder.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~FolderOpenings() { close(myFd); }
    int Count() {
        alignas(inotify_event) char buffer[4096];
        int count = 0;
        for (ssize_t got; (got = read(myFd, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < got; ++count)
                at += static_cast<ssize_t>(sizeof(inotify_event) + reinterpret_cast<inotify_event *>(buffer + at)->len);
        return count;
    }

private:
    int myFd;
};

// The status-change and modification times of every item below the folders.
std::map<std::string, std::pair<timespec, timespec>> *gTimes;
std::map<std::string, std::pair<timespec, timespec>> Times(const std::vector<std::string> &folders) {
    std::map<std::string, std::pair<timespec, timespec>> times;
    gTimes = &times;
    for (const std::string &folder : folders)
        nftw(
            folder.c_str(),
            [](const char *path, const struct stat *st, int, struct FTW *) {
                (*gTimes)[path] = {st->st_ctim, st->st_mtim};
                return 0;
            },
            16, FTW_PHYS);
    return times;
}

bool operator==(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameTimes(const std::map<std::string, std::pair<timespec, timespec>> &a,
               const std::map<std::string, std::pair<timespec, timespec>> &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto &x, const auto &y) {
        return x.first == y.first && x.second.first == y.second.first && x.second.second == y.second.second;
    });
}

TEST(AtRest, IdleRescansWriteNothingAndCatchWhatIsAddedDeepInsideLater) {
    // A rescan every 40 ms when nothing happens.
    const PreservedProject preserved({20ms, 2});
    const AgentHome &home = preserved.home;
    const std::string &kept = preserved.kept;
    ASSERT_FALSE(kept.empty());

    // Once the changes are older than the margin for a coarse clock, many rescans later nothing
    // has changed.
    std::this_thread::sleep_for(3500ms);
    const std::vector<std::string> watched = {home.Home() + "/.local/share/Trash", home.Items()};
    const auto before = Times(watched);
    std::this_thread::sleep_for(1000ms);
    const auto after = Times(watched);
    EXPECT_EQ(before.size(), after.size());
    for (const auto &[path, times] : before) {
        const auto found = after.find(path);
        ASSERT_NE(found, after.end()) << path;
        EXPECT_TRUE(times.first == found->second.first && times.second == found->second.second) << "changed: " << path;
    }
    EXPECT_EQ(Stat(kept + "/locked").st_mode & 07777, 0555u);

    // Nor is any folder inside the settled tree opened or read: only its top is looked at.
    const std::string project = home.TrashFiles() + "/project";
    std::vector<std::string> inner;
    for (const std::string &folder : kInnerFolders) inner.push_back(project + folder);
    FolderOpenings top({project}), below(inner);
    std::this_thread::sleep_for(1000ms);
    EXPECT_GT(top.Count(), 0) << "no idle rescan at all";
    EXPECT_EQ(below.Count(), 0);

    EXPECT_TRUE(LateAdditionIsKept(home, kept, 10s));
}

TEST(AtRest, WhatIsAddedDeepInsideAWatchedTreeIsPreservedWithoutWaitingForAnIdleRescan) {
    // Idle rescans only every 40 s: far beyond the wait for the late addition.
    const PreservedProject preserved({20ms, 2000});
    const AgentHome &home = preserved.home;
    const std::string &kept = preserved.kept;
    ASSERT_FALSE(kept.empty());
    // Another item, trashed once the tree is settled, has it walked (and passed over) again.
    std::this_thread::sleep_for(1200ms);
    WriteFile(home.Work("nudge"), "n");
    RunOk({"trash-put", home.Work("nudge")});
    ASSERT_TRUE(WaitUntil([&] { return Entries(home.Trashed()).size() == 2; }));

    EXPECT_TRUE(LateAdditionIsKept(home, kept, 5s));
}

// A program that makes a file in the kept project every 100 ms, never quiet for the wait: what
// it made is kept all the same, a longest wait after the first change at the latest.
TEST(Busy, WhatIsWrittenOnAndOnInsideAKeptTreeIsKeptWhileTheWritesGoOn) {
    const PreservedProject preserved({2s, 1000, 3s});
    const AgentHome &home = preserved.home;
    const std::string &kept = preserved.kept;
    ASSERT_FALSE(kept.empty());
    std::atomic<bool> stop = false;
    std::atomic<int> made = 0;
    std::thread writer([&] {
        for (; !stop; std::this_thread::sleep_for(100ms))
            WriteFile(home.TrashFiles() + "/project/made-" + std::to_string(++made), "made");
    });
    EXPECT_TRUE(WaitUntil([&] { return Exists(kept + "/made-1"); }, 20s)) << made << " files made, none kept";
    stop = true;
    writer.join();
}

TEST(AtRest, WithoutWatchesForTheTreeTheIdleRescanStillCatchesWhatIsAddedDeepInside) {
    AgentHome home;
    home.WriteSettings();
    const Report report = testsupport::RunInChild([&] {
        // The monitor's watches run out at three: the Trash folder and two folders of the tree.
        if (const std::string why = testsupport::LimitInotify(testsupport::InotifyLimit::Watches, 3); !why.empty()) return Report{{"skip", why}};
        auto monitor = home.StartMonitor(nullptr, {20ms, 2});
        const std::string kept = TrashProject(home);
        Require(!kept.empty(), "not preserved");
        std::this_thread::sleep_for(1500ms);  // settled, and rescanned at rest
        return Report{{"late addition kept", LateAdditionIsKept(home, kept, 10s) ? "yes" : "no"}};
    });
    if (report.contains("skip")) GTEST_SKIP() << report.at("skip");
    EXPECT_EQ(report, (Report{{"late addition kept", "yes"}}));
}

// In a child of its own mount namespace: temporary folders (a home among them) go to an ext4
// volume, whose link limit is 65,000, and the child becomes an ordinary user.
void BecomeUserOnExt4(const testsupport::TempDir &dir, int inodeSize = 0) {
    testsupport::EnterPrivateMountNamespace();
    testsupport::MountExt4(dir / "image", dir / "ext4", "rw", 32, inodeSize);
    testsupport::RunOrThrow({"chown", "65534:65534", dir.Path(), dir / "ext4"});
    setenv("TMPDIR", (dir / "ext4").c_str(), 1);
    testsupport::BecomeUser(65534, 65534);
}

// A file at ext4's link limit (65,000) cannot be linked once more: it is copied,
// or not kept at all where the user may not read it. Deep inside a settled, watched tree,
// neither change below shows to the watches, yet both are caught: the file made readable
// through another of its links is kept at rest, and saved over in place, its copy follows.
// The same in a folder that the user may not search (mode 0), which at rest is opened up for
// what was not kept alone: once all is kept, idle rescans change no inode of the Trash, and
// a change below it is caught once the folder is opened.
TEST(AtRestAsUser, AFileBelowTheTopThatNoLinkKeepsIsTriedAgainAndRefreshed) {
    if (const std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    const std::vector<std::pair<std::string, mode_t>> kFolders = {{"sub", 0755}, {"closed", 0}};
    testsupport::TempDir dir;
    const Report report = testsupport::RunInChild([&] {
        BecomeUserOnExt4(dir);
        AgentHome home;
        home.WriteSettings();
        auto monitor = home.StartMonitor(nullptr, {20ms, 2});
        testsupport::WriteItem(home.Work("project/top"), "top");
        for (const auto &[folder, mode] : kFolders) {
            const std::string full = testsupport::WriteItem(home.Work("project/" + folder + "/full"), "old bytes");
            const std::string other = home.Work("links-" + folder);
            MakeDirs(other);
            int links = 1;
            while (linkat(AT_FDCWD, full.c_str(), AT_FDCWD, (other + "/" + std::to_string(links)).c_str(), 0) == 0)
                ++links;
            Require(errno == EMLINK, "no link limit: " + std::to_string(links) + " links");
            Require(chmod(full.c_str(), 0) == 0 && chmod(home.Work("project/" + folder).c_str(), mode) == 0,
                    "locking the file");
        }
        RunOk({"trash-put", home.Work("project")});
        const std::string entry = WaitForOneEntry(home.Trashed());
        Require(!entry.empty(), "not preserved");
        std::this_thread::sleep_for(3500ms);  // settled and quiet
        Report report;
        // The mirror's folder has its source's mode: searchable for the look alone.
        const auto has = [&](const std::string &folder, mode_t mode, const std::string &contents) {
            const std::string mirror = home.Trashed(entry) + "/project/" + folder, kept = mirror + "/full";
            chmod(mirror.c_str(), mode | S_IXUSR);
            return Exists(kept) && ReadFile(kept) == contents && !SameFile(kept, home.Work("links-" + folder) + "/1");
        };
        for (const auto &[folder, mode] : kFolders) {
            report[folder + ": kept while unreadable"] = has(folder, mode, "old bytes") ? "yes" : "no";
            Require(chmod((home.Work("links-" + folder) + "/1").c_str(), 0644) == 0, "opening the file");
            report[folder + ": tried again"] = WaitUntil([&] { return has(folder, mode, "old bytes"); }) ? "yes" : "no";
        }
        // The files' own times are read through their other links.
        std::this_thread::sleep_for(3500ms);  // the last opening lies behind the margin of a tick
        const std::vector<std::string> looked = {home.Home() + "/.local/share/Trash", home.Work("links-sub/1"),
                                                 home.Work("links-closed/1")};
        const auto before = Times(looked);
        std::this_thread::sleep_for(4000ms);  // longer than that margin: an opening would show
        report["untouched at rest"] = SameTimes(Times(looked), before) ? "yes" : "no";
        for (const auto &[folder, mode] : kFolders) {
            WriteFile(home.Work("links-" + folder) + "/1", "new, longer bytes");
            // Opened by the user, as anyone who saves a file inside must.
            const std::string source = home.TrashFiles() + "/project/" + folder;
            if (mode == 0) Require(chmod(source.c_str(), 0700) == 0 && chmod(source.c_str(), 0) == 0, "opening it");
            report[folder + ": refreshed"] =
                WaitUntil([&] { return has(folder, mode, "new, longer bytes"); }) ? "yes" : "no";
        }
        return report;
    });
    Report expected = {{"untouched at rest", "yes"}};
    for (const std::string folder : {"sub", "closed"})
        for (const auto &[what, answer] : std::map<std::string, std::string>{
                 {"kept while unreadable", "no"}, {"tried again", "yes"}, {"refreshed", "yes"}})
            expected[folder + ": " + what] = answer;
    EXPECT_EQ(report, expected);
}

// Where no birth time vouches for a folder at rest (ext4 made with 128-byte inodes), what its
// entry keeps is only taken for it; a file in it kept by a copy (at the link limit) and saved
// over in place through another of its links, its size and time as they were, which no watch
// sees, is not its entry's any more. The new bytes are kept in the entry at the next look (not at
// the next check), the old reach "Deleted" as an entry of their own, and once emptied both are
// there.
TEST(AtRestAsUser, ACopySavedOverInPlaceKeepsTheOldBytesAndTheNew) {
    if (const std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    testsupport::TempDir dir;
    const Report report = testsupport::RunInChild([&] {
        BecomeUserOnExt4(dir, 128);
        AgentHome home;
        home.WriteSettings();
        auto monitor = home.StartMonitor(nullptr, {20ms, 2});
        testsupport::WriteItem(home.Work("album/p.jpg"), "photo");
        const std::string full = testsupport::WriteItem(home.Work("album/full"), "old bytes");
        MakeDirs(home.Work("links"));
        for (int links = 1; linkat(AT_FDCWD, full.c_str(), AT_FDCWD, home.Work("links/" + std::to_string(links)).c_str(), 0) == 0;)
            ++links;
        Require(errno == EMLINK, "no link limit");
        RunOk({"trash-put", home.Work("album")});
        const std::string entry = WaitForOneEntry(home.Trashed());
        Require(!entry.empty() && WaitUntil([&] { return ReadFile(home.Trashed(entry) + "/album/full") == "old bytes"; }),
                "not kept");
        std::this_thread::sleep_for(3500ms);  // settled and quiet

        const std::string other = home.Work("links/1");
        const struct stat before = Stat(other);
        WriteFile(other, "new bytes");
        const timespec times[2] = {before.st_atim, before.st_mtim};
        Require(utimensat(AT_FDCWD, other.c_str(), times, 0) == 0, "time not put back");
        // The bytes of "full" that each entry keeps, in the album or alone; an entry without it
        // kept part of the album as it was being emptied.
        const auto kept = [&](const std::string &folder) {
            std::multiset<std::string> found;
            for (const std::string &e : Entries(folder))
                for (const char *path : {"/album/full", "/full"})
                    if (const std::string file = folder + "/" + e + path; Exists(file)) found.insert(ReadFile(file));
            return found;
        };
        Report report;
        report["kept anew"] = WaitUntil([&] { return kept(home.Trashed()).contains("new bytes"); }) ? "yes" : "no";
        RunOk({"trash-empty"});
        // Where no birth time tells the album, the new bytes may be kept twice: by a look between
        // the write and the time put back (with their new time, then the old), or by one while the
        // album was being emptied, as what it held then.
        const auto both = [](const std::multiset<std::string> &found) {
            const size_t fresh = found.count("new bytes");
            return found.count("old bytes") == 1 && fresh >= 1 && fresh <= 2 && found.size() == fresh + 1;
        };
        report["both in Deleted"] = WaitUntil([&] {
            monitor->CheckItems(true);
            return kept(home.Trashed()).empty() && both(kept(home.Deleted()));
        }) ? "yes" : "no";
        return report;
    });
    EXPECT_EQ(report, (Report{{"kept anew", "yes"}, {"both in Deleted", "yes"}}));
}

// A folder dragged out of a preserved tree takes no watch along: what happens in it later
// starts no scan. Watches end with their folders, and with the tree.
TEST(AtRest, AFolderThatLeavesATreeIsWatchedNoMore) {
    // No idle rescan within the test: only changes start a scan.
    const PreservedProject preserved({20ms, 2000});
    const AgentHome &home = preserved.home;
    ASSERT_FALSE(preserved.kept.empty());
    const std::string project = home.TrashFiles() + "/project";
    // The Trash folder's and the tree's five folders'.
    ASSERT_TRUE(WaitUntil([] { return InotifyWatches() == 6; })) << InotifyWatches();

    ASSERT_EQ(rename((project + "/src").c_str(), home.Work("src").c_str()), 0);
    EXPECT_TRUE(WaitUntil([] { return InotifyWatches() == 3; })) << InotifyWatches();
    std::this_thread::sleep_for(200ms);  // the scan that followed the move has ended
    {
        FolderOpenings scans({home.TrashFiles()});
        for (int i = 0; i < 5; ++i) WriteFile(home.Work("src/lib/new") + std::to_string(i), "");
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(scans.Count(), 0);
    }

    chmod((project + "/locked").c_str(), 0755);
    RunOk({"rm", "-r", project + "/locked"});
    EXPECT_TRUE(WaitUntil([] { return InotifyWatches() == 2; })) << InotifyWatches();
    RunOk({"trash-empty"});
    EXPECT_TRUE(WaitUntil([] { return InotifyWatches() == 1; })) << InotifyWatches();
}

// Beyond the agent's share of the user's watches, the folders of a tree go unwatched and the
// idle rescan looks at them instead, and at them alone.
TEST(AtRest, BeyondItsShareOfWatchesTheIdleRescanCoversTheTree) {
    struct Share {
        Share() { FolderWatch::SetAddedLimitForTesting(4); }
        ~Share() { FolderWatch::SetAddedLimitForTesting(0); }
    } share;
    const PreservedProject preserved({20ms, 2});
    ASSERT_FALSE(preserved.kept.empty());
    std::this_thread::sleep_for(3500ms);  // settled, and rescanned at rest
    // The tree's top and three of the four folders inside are watched: one of those that
    // lead to no unwatched folder is never opened at rest.
    EXPECT_EQ(InotifyWatches(), 5);
    std::vector<std::unique_ptr<FolderOpenings>> openings;
    for (const std::string &folder : kInnerFolders)
        openings.push_back(std::make_unique<FolderOpenings>(
            std::vector<std::string>{preserved.home.TrashFiles() + "/project" + folder}));
    std::this_thread::sleep_for(1000ms);
    std::vector<int> counts;
    for (const auto &folder : openings) counts.push_back(folder->Count());
    const auto unopened = std::count(counts.begin(), counts.end(), 0);
    EXPECT_GE(unopened, 1) << "every folder inside is looked at";
    EXPECT_LT(unopened, 4) << "the unwatched folder is not looked at";
    EXPECT_TRUE(LateAdditionIsKept(preserved.home, preserved.kept, 10s));
}

// FAT keeps times to 2 s: a folder listed late in one tick and changed again within it keeps
// its time. Such a folder is listed again until its time lies well behind, so the change is
// kept, watched or not.
TEST(AtRestOnFat, AChangeWithinTheTickOfTheLastListingIsCaught) {
    if (const std::string why = testsupport::WhyNoFuseMounts(); !why.empty()) GTEST_SKIP() << why;
    testsupport::TempDir dir;
    const Report report = testsupport::RunInChild([&] {
        testsupport::EnterPrivateMountNamespace();
        const testsupport::FuseVolume fat(testsupport::FuseKind::Fat, dir / "image", dir / "fat", 16);
        setenv("TMPDIR", (dir / "fat").c_str(), 1);
        AgentHome home;
        home.WriteSettings();
        auto monitor = home.StartMonitor(nullptr, {20ms, 2});
        // Made in the Trash: the Trash tools take a home on a mounted volume for the volume, and
        // the FAT server loses what a folder it renames holds.
        testsupport::WriteItem(home.TrashFiles() + "/project/lib/first.c", "first");
        const std::string entry = WaitForOneEntry(home.Trashed());
        Require(!entry.empty() && WaitUntil([&] { return Exists(home.Trashed(entry) + "/project/lib/first.c"); }),
                "not preserved");
        const std::string lib = home.TrashFiles() + "/project/lib";
        // Early in a tick, then, once a rescan has listed the folder late in it, again.
        Require(WaitUntil([] { return time(nullptr) % 2 == 0; }), "no tick began");
        WriteFile(lib + "/early.c", "early");
        std::this_thread::sleep_for(1200ms);
        WriteFile(lib + "/late.c", "late");
        // In its entry, or in one of its own where a scan caught early.c half written (its entry
        // then holds a file that stands changed in the folder).
        const bool caught = WaitUntil([&] {
            const std::vector<std::string> entries = Entries(home.Trashed());
            return std::any_of(entries.begin(), entries.end(), [&](const std::string &e) {
                return ReadFile(home.Trashed(e) + "/project/lib/late.c") == "late";
            });
        });
        return Report{{"late change kept", caught ? "yes" : "no"}};
    });
    EXPECT_EQ(report, (Report{{"late change kept", "yes"}}));
}

// Runs the body in a child as an ordinary user (65534), whose home it is given with settings.
Report AsAnotherUser(const std::function<Report(const AgentHome &)> &body) {
    testsupport::TempDir dir;
    testsupport::RunOrThrow({"chown", "65534:65534", dir.Path()});
    return testsupport::RunInChild([&] {
        setenv("TMPDIR", dir.Path().c_str(), 1);
        testsupport::BecomeUser(65534, 65534);
        AgentHome home;
        home.WriteSettings();
        return body(home);
    });
}

// The user's own folders that cannot be listed (0000, 0300) are opened up to be read, once:
// at rest their modes and times are left alone, while what is added below a searchable one
// still joins the entry.
TEST(AtRest, UnlistableFoldersAreNotOpenedUpAgainAtRest) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become a throw-away user";
    const Report report = AsAnotherUser([&](const AgentHome &home) {
        auto monitor = home.StartMonitor(nullptr, {20ms, 2});  // a rescan every 40 ms at rest
        testsupport::WriteItem(home.Work("project/closed/sub/f"), "f");
        testsupport::WriteItem(home.Work("project/write-only/sub/g"), "g");
        Require(chmod(home.Work("project/closed").c_str(), 0) == 0 &&
                    chmod(home.Work("project/write-only").c_str(), 0300) == 0,
                "locking the folders");
        RunOk({"trash-put", home.Work("project")});
        const std::string entry = WaitForOneEntry(home.Trashed());
        Require(!entry.empty(), "not preserved");
        // Rescanned every 40 ms, the folders are soon left alone: a whole second goes by without a
        // change to their modes or times.
        const std::vector<std::string> closed = {home.TrashFiles() + "/project/closed",
                                                 home.TrashFiles() + "/project/write-only"};
        const bool settles = WaitUntil(
            [&] {
                const auto before = Times(closed);
                std::this_thread::sleep_for(1000ms);
                return SameTimes(Times(closed), before);
            },
            20s);
        const std::string late = "/project/write-only/sub/late";
        WriteFile(home.TrashFiles() + late, "late");
        const bool kept = WaitUntil([&] { return Exists(home.Trashed(entry) + late); });
        return Report{{"unchanged at rest", settles ? "yes" : "no"},
                      {"late addition kept", kept ? "yes" : "no"}};
    });
    EXPECT_EQ(report, (Report{{"unchanged at rest", "yes"}, {"late addition kept", "yes"}}));
}

// A monitor stopped (the agent told to quit) while it mirrors a folder that it opened up to
// list puts the folder's mode back before it ends.
TEST(OpenedUp, AMonitorStoppedInsideAnUnlistableFolderPutsItsModeBack) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become a throw-away user";
    const Report report = AsAnotherUser([&](const AgentHome &home) {
        auto monitor = home.StartMonitor();
        // Enough files that the mirror is still filling them when the monitor is stopped.
        constexpr int kFiles = 20000;
        MakeDirs(home.Work("project/closed"));
        for (int i = 0; i < kFiles; ++i) WriteFile(home.Work("project/closed/" + std::to_string(i)), "");
        Require(chmod(home.Work("project/closed").c_str(), 0) == 0, "closing the folder");
        RunOk({"trash-put", home.Work("project")});
        std::string mirror;
        Require(WaitUntil([&] {
                    const std::vector<std::string> entries = Entries(home.Trashed());
                    if (!entries.empty()) mirror = home.Trashed(entries[0]) + "/project/closed";
                    return !mirror.empty() && Exists(mirror);
                }),
                "never mirrored");
        monitor.reset();
        const std::string closed = home.TrashFiles() + "/project/closed";
        const int left = Stat(closed).st_mode & 07777;
        chmod(mirror.c_str(), 0700);
        int kept = 0;
        if (DIR *folder = opendir(mirror.c_str())) {
            while (const dirent *item = readdir(folder)) kept += item->d_name[0] != '.';
            closedir(folder);
        }
        const bool partial = kept < kFiles;
        return Report{{"mode", std::to_string(left)}, {"stopped inside", partial ? "yes" : "no"}};
    });
    EXPECT_EQ(report, (Report{{"mode", "0"}, {"stopped inside", "yes"}}));
}

TEST(Depth, ATreeDeeperThanAPathIsPreservedEmptiedAndExpiredWhole) {
    AgentHome home;
    home.WriteSettings({.defaultSeconds = 1});
    auto monitor = home.StartMonitor();
    const auto folders = testsupport::DeepFolders(4096);
    ASSERT_TRUE(testsupport::WriteDeep(home.Work("build"), folders, "bottom.o", "deep bytes"));
    WriteFile(home.Work("build/top.o"), "top");
    RunOk({"trash-put", home.Work("build")});

    const std::string entry = WaitForOneEntry(home.Trashed());
    ASSERT_FALSE(entry.empty());
    EXPECT_EQ(testsupport::ReadDeep(home.Trashed(entry) + "/build", folders, "bottom.o"), "deep bytes");
    const auto preserved = ReadRecord(RecordOf(home.Trashed(), entry));
    ASSERT_TRUE(preserved);
    EXPECT_EQ(preserved->size, 13);

    RunOk({"trash-empty"});
    ASSERT_TRUE(WaitUntil([&] { return Exists(RecordOf(home.Deleted(), entry)); }));
    EXPECT_EQ(testsupport::ReadDeep(home.Deleted(entry) + "/build", folders, "bottom.o"), "deep bytes");
    const auto emptied = ReadRecord(RecordOf(home.Deleted(), entry));
    ASSERT_TRUE(emptied);
    EXPECT_EQ(emptied->size, 13);  // measured again over the whole tree

    EXPECT_TRUE(WaitUntil([&] {
        RunExpiryPass(*monitor, home);
        return !Exists(home.Deleted(entry));
    })) << "never expired";
    EXPECT_TRUE(Entries(home.Deleted()).empty());
}

}  // namespace
