// The tree walk and the tree deletion built on it, on trees deeper than one path can name.
#include "RemoveTree.h"
#include "TestSupport.h"
#include "TreeWalk.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using testsupport::Exists;
using testsupport::MakeDirs;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// What a walk met: each item's path below the root, with "/" after a folder, and the
// folders that were left incomplete.
class Recorder : public treewalk::Visitor {
public:
    std::map<std::string, std::vector<std::string>> only;  // folders to pass through with Only
    std::vector<std::string> skip;                          // folders not to enter

    treewalk::Descend EnterFolder(const treewalk::Entry &entry, int folder, std::vector<std::string> &names) override {
        myPath.push_back(entry.depth == 0 ? "" : Current() + entry.name + "/");
        met.push_back(Current());
        EXPECT_GE(folder, 0);
        if (std::find(skip.begin(), skip.end(), Current()) != skip.end()) {
            myPath.pop_back();
            return treewalk::Descend::Skip;
        }
        if (const auto it = only.find(Current()); it != only.end()) {
            names = it->second;
            return treewalk::Descend::Only;
        }
        return treewalk::Descend::All;
    }
    void LeaveFolder(const treewalk::Entry &, int, bool complete) override {
        if (!complete) incomplete.push_back(Current());
        myPath.pop_back();
    }
    void Item(const treewalk::Entry &entry) override {
        met.push_back(Current() + entry.name);
        deepest = std::max(deepest, entry.depth);
    }

    std::vector<std::string> met;
    std::vector<std::string> incomplete;
    size_t deepest = 0;

private:
    std::string Current() const { return myPath.back(); }
    std::vector<std::string> myPath;
};

std::string Joined(const std::vector<std::string> &folders) {
    std::string path;
    for (const std::string &folder : folders) path += folder + "/";
    return path;
}

// Deeper than a path can name, and deeper than the walk keeps folders open at once.
TEST(TreeWalk, WalksATreeDeeperThanAPathWholeWithoutFollowingLinks) {
    TempDir dir;
    MakeDirs(dir / "outside/inner");
    WriteFile(dir / "outside/inner/not mine", "x");
    const auto folders = testsupport::DeepFolders(4096, 100);
    ASSERT_GT(folders.size(), 40u);
    ASSERT_TRUE(testsupport::WriteDeep(dir / "tree", folders, "bottom", "deep bytes"));
    WriteFile(dir / "tree/top", "t");
    symlink((dir / "outside").c_str(), (dir / "tree/link").c_str());

    Recorder walk;
    ASSERT_TRUE(treewalk::Walk(AT_FDCWD, dir / "tree", walk));
    EXPECT_NE(std::find(walk.met.begin(), walk.met.end(), Joined(folders) + "bottom"), walk.met.end());
    EXPECT_EQ(walk.deepest, folders.size() + 1);
    EXPECT_EQ(walk.met.size(), folders.size() + 4);  // the root, its folders, bottom, top, link
    EXPECT_TRUE(walk.incomplete.empty());
    for (const std::string &met : walk.met) EXPECT_EQ(met.find("not mine"), std::string::npos);
}

TEST(TreeWalk, AVisitorChoosesWhatIsEntered) {
    TempDir dir;
    for (const char *file : {"a/x/f", "a/y/f", "b/f", "c/f"}) testsupport::WriteItem(dir / ("tree/" + std::string(file)), "z");
    Recorder walk;
    walk.only["a/"] = {"y", "gone"};  // a name that is not there any more is passed over
    walk.skip = {"b/"};
    ASSERT_TRUE(treewalk::Walk(AT_FDCWD, dir / "tree", walk));
    std::sort(walk.met.begin(), walk.met.end());
    EXPECT_EQ(walk.met, (std::vector<std::string>{"", "a/", "a/y/", "a/y/f", "b/", "c/", "c/f"}));
    EXPECT_TRUE(walk.incomplete.empty());
}

TEST(TreeWalk, AFileIsItsOwnWalkAndAMissingRootFails) {
    TempDir dir;
    WriteFile(dir / "file", "x");
    class Items : public treewalk::Visitor {
    public:
        void Item(const treewalk::Entry &entry) override { names.push_back(entry.name); }
        std::vector<std::string> names;
    } items;
    EXPECT_TRUE(treewalk::Walk(AT_FDCWD, dir / "file", items));
    EXPECT_EQ(items.names, std::vector<std::string>{dir / "file"});
    EXPECT_FALSE(treewalk::Walk(AT_FDCWD, dir / "missing", items));
}

// A runaway recursion: thousands of one-letter folders, removed with few descriptors to spare.
TEST(RemoveTree, RemovesAnyDepthWithFewDescriptors) {
    TempDir dir;
    ASSERT_TRUE(testsupport::WriteDeep(dir / "long", testsupport::DeepFolders(4096, 100), "f", "x"));
    ASSERT_TRUE(testsupport::WriteDeep(dir / "many", std::vector<std::string>(2500, "d"), "f", "x"));
    symlink((dir / "kept").c_str(), (dir / "many/d/link").c_str());
    WriteFile(dir / "kept", "x");

    rlimit saved;
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit few = saved;
    few.rlim_cur = 64;
    setrlimit(RLIMIT_NOFILE, &few);
    treewalk::RemoveTree(AT_FDCWD, dir / "long", false);
    treewalk::RemoveTree(AT_FDCWD, dir / "many", false);
    setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_FALSE(Exists(dir / "long"));
    EXPECT_FALSE(Exists(dir / "many"));
    EXPECT_TRUE(Exists(dir / "kept"));
}

}  // namespace
