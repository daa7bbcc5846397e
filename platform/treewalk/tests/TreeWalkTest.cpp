// The tree walk and the tree deletion built on it, on trees deeper than one path can name.
#include "ChildProcess.h"
#include "RemoveTree.h"
#include "TestSupport.h"
#include "TreeWalk.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <stdexcept>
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

// The folders of a tree the user cannot list, each inside the one before, with their modes.
const std::vector<std::pair<std::string, mode_t>> kClosed = {{"a", 0}, {"b", 0300}, {"c", 0}};

// Their modes as they are now, each looked at through the one above, which is opened for the
// look alone.
std::string ClosedModes(const std::string &root) {
    std::string path = root, modes;
    std::vector<std::pair<std::string, mode_t>> opened;
    for (const auto &[name, _] : kClosed) {
        path += "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return modes + name + " missing";
        char mode[8];
        snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
        modes += name + " " + mode + " ";
        if (chmod(path.c_str(), 0700) == 0) opened.push_back({path, st.st_mode & 07777});
    }
    for (auto it = opened.rbegin(); it != opened.rend(); ++it) chmod(it->first.c_str(), it->second);
    return modes;
}

// Walks every closed folder, opening each up, and ends the walk from inside the deepest ones.
class Quitter : public treewalk::Visitor {
public:
    enum class Way { Stop, ThrowInItem, ThrowEntering, ThrowLeaving };
    explicit Quitter(Way way) : myWay(way) {}

    mode_t OpenUp(const treewalk::Entry &) override { return S_IRUSR | S_IXUSR; }
    bool Stop() override { return myWay == Way::Stop && myInside; }
    treewalk::Descend EnterFolder(const treewalk::Entry &entry, int, std::vector<std::string> &) override {
        if (entry.name == std::string("c") && myWay == Way::ThrowEntering) throw std::runtime_error("entering");
        return treewalk::Descend::All;
    }
    void LeaveFolder(const treewalk::Entry &entry, int, bool) override {
        if (entry.name == std::string("c") && myWay == Way::ThrowLeaving) throw std::runtime_error("leaving");
    }
    void Item(const treewalk::Entry &) override {
        myInside = true;
        if (myWay == Way::ThrowInItem) throw std::runtime_error("item");
    }

private:
    const Way myWay;
    bool myInside = false;
};

// However a walk ends inside folders it opened up, each has its mode back: stopped, or the
// visitor throwing while the folder is listed, entered or left.
TEST(TreeWalk, FoldersOpenedUpGetTheirModesBackOnEveryWayOut) {
    TempDir dir;
    std::string path = dir / "tree";
    for (const auto &[name, _] : kClosed) path += "/" + name;
    testsupport::WriteItem(path + "/f", "f");
    testsupport::WriteItem(dir / "tree/a/b/g", "g");
    // The deepest first, so that the way to each stays open.
    for (auto it = kClosed.rbegin(); it != kClosed.rend(); path.resize(path.find_last_of('/')), ++it)
        chmod(path.c_str(), it->second);
    const bool asRoot = geteuid() == 0;
    if (asRoot) testsupport::RunOrThrow({"chown", "-R", "65534:65534", dir.Path()});
    const std::string closed = ClosedModes(dir / "tree");
    ASSERT_EQ(closed, "a 0000 b 0300 c 0000 ");

    const std::map<std::string, Quitter::Way> ways = {{"stopped", Quitter::Way::Stop},
                                                      {"thrown in an item", Quitter::Way::ThrowInItem},
                                                      {"thrown entering", Quitter::Way::ThrowEntering},
                                                      {"thrown leaving", Quitter::Way::ThrowLeaving}};
    for (const auto &[name, way] : ways) {
        const testsupport::Report report = testsupport::RunInChild([&, way = way] {
            // Root's own folders are never opened up.
            if (asRoot) testsupport::BecomeUser(65534, 65534);
            Quitter quitter(way);
            std::string ended = "returned";
            try {
                if (treewalk::Walk(AT_FDCWD, dir / "tree", quitter)) ended = "walked whole";
            } catch (const std::runtime_error &) {
                ended = "thrown";
            }
            return testsupport::Report{{"ended", ended}, {"modes", ClosedModes(dir / "tree")}};
        });
        const std::string ended = way == Quitter::Way::Stop ? "returned" : "thrown";
        EXPECT_EQ(report, (testsupport::Report{{"ended", ended}, {"modes", closed}})) << name;
    }
    // Opened for the temporary folder's removal, which cannot reach below a folder it cannot list.
    path = dir / "tree";
    for (const auto &[name, _] : kClosed) chmod((path += "/" + name).c_str(), 0700);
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
