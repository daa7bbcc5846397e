// The library's tree deletion: contents before their folder, links never followed, nothing
// outside the tree's file system, unreadable folders left with their ancestors.
#include "Utility.h"

#include "ChildProcess.h"
#include "TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace testsupport;

namespace {

// Each case builds its own shape in a fresh folder, deletes the path that its make answers, and
// then checks every name in gone is absent and every name in kept is present, all relative to that
// folder.
TEST(DeleteDirectoryTest, DeletesWhatThePathNamesAndNothingElse) {
    const struct {
        const char *shape;
        std::function<std::string(const TempDir &)> make;  // answers the path to delete
        std::vector<std::string> gone, kept;
    } cases[] = {
        {"a file", [](const TempDir &d) { WriteFile(d / "file", "x"); return d / "file"; }, {"file"}, {}},
        {"an empty folder", [](const TempDir &d) { MakeDirs(d / "empty"); return d / "empty"; }, {"empty"}, {}},
        {"a link to a folder",
         [](const TempDir &d) {
             // The comma expression makes the target folder first and then writes a file inside
             // it; the link below is relative, so deleting the link must leave target/inside where
             // it is.
             WriteFile((MakeDirs(d / "target"), d / "target/inside"), "x");
             symlink("target", (d / "link").c_str());
             return d / "link";
         },
         {"link"}, {"target/inside"}},
        {"a path that does not exist", [](const TempDir &d) { WriteFile(d / "other", "x"); return d / "missing"; }, {}, {"other"}},
        {"a tree with a link to a folder outside",
         [](const TempDir &d) {
             // The outside folder sits beside the tree, not in it, so its file survives only if
             // the deletion does not follow the link tree/a/out.
             MakeDirs(d / "outside/deep");
             WriteFile(d / "outside/deep/keep", "x");
             MakeDirs(d / "tree/a/b/c");
             WriteFile(d / "tree/a/b/c/file", "x");
             WriteFile(d / "tree/.hidden", "x");
             // An absolute link out of the tree, a dangling link and a FIFO give the deletion
             // entries that are not plain files or folders, and none of them may be descended
             // into.
             symlink((d / "outside").c_str(), (d / "tree/a/out").c_str());
             symlink("nowhere", (d / "tree/a/dangling").c_str());
             mkfifo((d / "tree/a/b/fifo").c_str(), 0600);
             // The trailing slash checks that a path ending in a slash still deletes the tree
             // itself.
             return d / "tree/";
         },
         {"tree"}, {"outside/deep/keep"}},
        {"a tree deeper than a path can name",
         [](const TempDir &d) {
             // DeepFolders(4096) nests deep enough that the whole path to bottom is longer than a
             // path can name; the side folder adds a second branch at the top of the tree.
             WriteDeep(d / "deep", DeepFolders(4096), "bottom", "x");
             WriteDeep(d / "deep", {"side"}, "file", "x");
             return d / "deep";
         },
         {"deep"}, {}},
    };
    for (const auto &c : cases) {
        TempDir dir;
        // DeleteDirectory answers nothing, so each case is judged only by what exists afterwards.
        Utility::DeleteDirectory(c.make(dir));
        // The shape and the name in each message tell which case failed, since all cases share one
        // test.
        for (const auto &name : c.gone) EXPECT_FALSE(Exists(dir / name)) << c.shape << ": " << name;
        for (const auto &name : c.kept) EXPECT_TRUE(Exists(dir / name)) << c.shape << ": " << name;
    }
}

// Root reads every folder, so the deletion runs as another user, for whom one folder of the
// tree (without read permission) is truly unreadable.
TEST(DeleteDirectoryTest, AnUnreadableFolderStaysWithItsAncestors) {
    if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    // The user the child becomes; the chown below makes it the owner of the tree, so the only
    // thing stopping it is the locked folder's mode.
    constexpr unsigned kNobody = 65534;
    TempDir dir;
    // 0711 lets the other user pass through the temporary folder to reach the tree without listing
    // it.
    chmod(dir.Path().c_str(), 0711);
    const std::string root = dir / "tree";
    for (const char *folder : {"/a/b/locked", "/a/other", "/c"}) MakeDirs(root + folder);
    for (const char *file : {"/a/b/locked/inner", "/a/b/file", "/a/other/file", "/c/file", "/top"})
        WriteFile(root + file, "x");
    RunOrThrow({"chown", "-R", std::to_string(kNobody) + ":" + std::to_string(kNobody), root});
    // 0300 leaves the owner write and search but no read, so the folder's entries cannot be listed
    // and inner is never found; the folder cannot be emptied, nor can b, a or the root above it.
    chmod((root + "/a/b/locked").c_str(), 0300);

    // Becoming the other user happens in a child process so the test process stays root; an error
    // key in the Report means the child failed.
    const Report report = RunInChild([&] {
        BecomeUser(kNobody, kNobody);
        Utility::DeleteDirectory(root);
        return Report{};
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    // The empty name is the root of the tree itself: every ancestor of the locked folder stays,
    // because none of them can be emptied.
    for (const char *kept : {"", "/a", "/a/b", "/a/b/locked", "/a/b/locked/inner"})
        EXPECT_TRUE(Exists(root + kept)) << kept;
    // Siblings of the locked path, at every level of it, are still deleted.
    for (const char *gone : {"/a/b/file", "/a/other", "/c", "/top"}) EXPECT_FALSE(Exists(root + gone)) << gone;
}

TEST(DeleteDirectoryTest, AVolumeMountedInsideTheTreeIsLeftWhole) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    TempDir dir;
    const std::string root = dir / "tree";
    MakeDirs(root + "/mounted");
    WriteFile(root + "/file", "x");
    const Report report = RunInChild([&] {
        // The mount is made only in the child, and everything that reads it runs there, its
        // results coming back through the Report.
        EnterPrivateMountNamespace();
        RunOrThrow({"mount", "-t", "tmpfs", "tmpfs", root + "/mounted"});
        MakeDirs(root + "/mounted/folder");
        WriteFile(root + "/mounted/folder/data", "other volume");
        Utility::DeleteDirectory(root);
        // Report values are strings, so Exists goes back as "0" or "1"; the file beside the mount
        // must go while the data on the mounted volume stays.
        return Report{{"data", ReadFile(root + "/mounted/folder/data")}, {"file", std::to_string(Exists(root + "/file"))}};
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("data"), "other volume");
    EXPECT_EQ(report.at("file"), "0");
}

// Worker threads delete trees while other threads use the process's working folder.
TEST(DeleteDirectoryTest, TheWorkingFolderNeverChanges) {
    // 300 folders spread over ten parents, three files each, give the deletion enough work to
    // overlap the polling loop below.
    TempDir dir;
    for (int i = 0; i < 300; ++i) {
        const std::string folder = dir / ("tree/" + std::to_string(i % 10) + "/" + std::to_string(i));
        MakeDirs(folder);
        for (int j = 0; j < 3; ++j) WriteFile(folder + "/" + std::to_string(j), "x");
    }
    // The working folder is taken before the worker starts, so every later answer is compared with
    // this one.
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    std::atomic<bool> done = false;
    std::thread worker([&] {
        Utility::DeleteDirectory(dir / "tree");
        done = true;
    });
    // changed gathers over every poll: a failed getcwd or a different folder at any moment counts,
    // not only at the end.
    bool changed = false;
    char now[4096];
    while (!done) changed |= getcwd(now, sizeof now) == nullptr || std::string(now) != before;
    worker.join();
    EXPECT_FALSE(changed);
    EXPECT_FALSE(Exists(dir / "tree"));
}

}  // namespace
