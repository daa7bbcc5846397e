// A monitor at rest and trees of any depth: idle rescans of what is preserved change nothing
// on disk, yet what is added deep inside a preserved folder later still joins its entry; a
// tree deeper than one path can name is preserved, emptied and expired whole.
#include "AgentTestSupport.h"

#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <thread>

using namespace agenttest;

namespace {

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

TEST(AtRest, IdleRescansWriteNothingAndCatchWhatIsAddedDeepInsideLater) {
    AgentHome home;
    home.WriteSettings();
    // A rescan every 40 ms when nothing happens.
    auto monitor = home.StartMonitor(nullptr, {20ms, 2});
    testsupport::WriteItem(home.Work("project/src/lib/deep/file.c"), "int x;");
    testsupport::WriteItem(home.Work("project/README"), "read me");
    symlink("src/lib", home.Work("project/shortcut").c_str());
    testsupport::WriteItem(home.Work("project/locked/inside"), "kept");
    chmod(home.Work("project/locked").c_str(), 0555);  // a mode the mirror must take without setting it again
    RunOk({"trash-put", home.Work("project")});
    const std::string entry = WaitForOneEntry(home.Trashed());
    ASSERT_FALSE(entry.empty());
    const std::string kept = home.Trashed(entry) + "/project";
    ASSERT_TRUE(WaitUntil([&] { return Exists(kept + "/src/lib/deep/file.c") && Exists(kept + "/locked/inside"); }));

    // Once the changes are older than a clock tick, many rescans later nothing has changed.
    std::this_thread::sleep_for(1500ms);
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

    // Added deep inside, where the Trash's own watch does not see: the idle rescan finds it.
    WriteFile(home.TrashFiles() + "/project/src/lib/deep/late.c", "int late;");
    EXPECT_TRUE(WaitUntil([&] { return Exists(kept + "/src/lib/deep/late.c"); }));
    EXPECT_TRUE(SameFile(kept + "/src/lib/deep/late.c", home.TrashFiles() + "/project/src/lib/deep/late.c"));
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
