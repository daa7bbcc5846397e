// The volume iterator and its exports over a mount table fed through the test hook.
#include "TrovemarkUtils.h"
#include "VolumeIterator.h"

#include "TestSupport.h"
#include "Volumes.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <vector>

using namespace testsupport;

namespace {

// SetUp installs a table holding only the startup volume, and TearDown passes nullopt so that
// later tests read the real mount table again.
class VolumeIteratorTest : public ::testing::Test {
protected:
    void SetUp() override { Table({}); }
    void TearDown() override { coreservices::SetMountInfoForTesting(std::nullopt); }

    // The startup volume and ext4 volumes at the folders (made when missing).
    void Table(const std::vector<std::string> &folders) {
        // The root line carries the real major:minor of "/", so the table's root matches the
        // mounted root and is not yielded.
        struct stat st {};
        stat("/", &st);
        // Lines follow the /proc/self/mountinfo layout: mount ID, parent ID, major:minor, root,
        // mount point, options, "-", file system type, source and super options.
        std::string text = "21 1 " + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) +
                           " / / rw - ext4 /dev/vda rw\n";
        // Each folder gets device 8:n and mount ID 30+n under parent 21, counting n from 1; the
        // second folder becomes "32 21 8:2 / folder rw - ext4 /dev/sdb2 rw".
        int minor = 1;
        for (const std::string &folder : folders) {
            // A folder whose path contains "missing" is not created, which gives a mount point
            // that does not exist.
            if (folder.find("missing") == std::string::npos) MakeDirs(folder);
            text += std::to_string(30 + minor) + " 21 8:" + std::to_string(minor) + " / " + folder +
                    " rw - ext4 /dev/sdb" + std::to_string(minor) + " rw\n";
            ++minor;
        }
        coreservices::SetMountInfoForTesting(text);
    }
    // Collects the yielded paths in order and checks that every refnum yielded along the way is
    // negative.
    static std::vector<std::string> Walk() {
        std::vector<std::string> paths;
        VolumeIterator iterator;
        while (iterator.Next()) {
            EXPECT_LT(iterator.VolumeRefNum(), 0);
            paths.push_back(iterator.VolumePath());
        }
        return paths;
    }

    TempHome myHome;
    TempDir myDir;
    const std::string myTrashName = ".Trash-" + std::to_string(getuid());
};

TEST_F(VolumeIteratorTest, TheStartupVolumeAloneYieldsNothing) {
    VolumeIterator iterator;
    EXPECT_FALSE(iterator.Next());
    EXPECT_EQ(iterator.VolumePath(), "");
    EXPECT_EQ(iterator.VolumeRefNum(), 0);
    EXPECT_FALSE(iterator.Next());
}

TEST_F(VolumeIteratorTest, YieldsEachVolumeThatCanHaveATrashAndMakesIt) {
    std::string longPath = myDir / "long";
    while (longPath.size() < 1100) longPath += "/folder-with-a-long-name";
    const std::string refused = myDir / "refused";
    MakeDirs(refused);
    // The Trash name inside "refused" is a symlink to myDir, so the volume must be refused without
    // following it, which is why no "files" may appear in myDir.
    symlink(myDir.Path().c_str(), (refused + "/" + myTrashName).c_str());
    Table({myDir / "one", refused, myDir / "missing", longPath, myDir / "two"});

    // The order of the table is kept, and only the two plain, existing, short folders are yielded.
    EXPECT_EQ(Walk(), (std::vector<std::string>{myDir / "one", myDir / "two"}));
    EXPECT_TRUE(Exists(myDir / ("one/" + myTrashName + "/files")));
    EXPECT_TRUE(Exists(myDir / ("two/" + myTrashName + "/info")));
    EXPECT_FALSE(Exists(myDir / "files"));
}

TEST_F(VolumeIteratorTest, AVolumeMountedAfterTheEndIsFoundByTheNextStep) {
    Table({myDir / "one"});
    VolumeIterator iterator;
    ASSERT_TRUE(iterator.Next());
    // Past the end, Next keeps returning false while VolumePath still gives the last volume
    // yielded.
    EXPECT_FALSE(iterator.Next());
    EXPECT_FALSE(iterator.Next());
    EXPECT_EQ(iterator.VolumePath(), myDir / "one");

    Table({myDir / "one", myDir / "two"});
    // The same iterator, stepped after the table grows, yields only the new volume and not the one
    // it had already given.
    ASSERT_TRUE(iterator.Next());
    EXPECT_EQ(iterator.VolumePath(), myDir / "two");
}

// Every export accepts a null handle, returning false, null or 0, and Close does nothing.
TEST_F(VolumeIteratorTest, TheExportsRefuseANullIterator) {
    EXPECT_FALSE(VolumeIteratorNext(nullptr));
    EXPECT_EQ(VolumeIteratorGetVolumePath(nullptr), nullptr);
    EXPECT_EQ(VolumeIteratorGetVolumeRefNum(nullptr), 0);
    VolumeIteratorClose(nullptr);
}

TEST_F(VolumeIteratorTest, TheExportsWalkLikeTheClass) {
    Table({myDir / "one", myDir / "two"});
    void *first = VolumeIteratorCreate();
    void *second = VolumeIteratorCreate();
    // Before the first Next the path is an empty text and not null.
    EXPECT_EQ(std::string(VolumeIteratorGetVolumePath(first)), "");
    ASSERT_TRUE(VolumeIteratorNext(first));
    ASSERT_TRUE(VolumeIteratorNext(second));
    ASSERT_TRUE(VolumeIteratorNext(second));
    EXPECT_FALSE(VolumeIteratorNext(second));
    // Widened with its sign.
    EXPECT_LT(VolumeIteratorGetVolumeRefNum(first), 0);
    // Two handles walk independently, so after two steps the second handle stands on a different
    // volume than the first.
    EXPECT_NE(VolumeIteratorGetVolumeRefNum(first), VolumeIteratorGetVolumeRefNum(second));
    EXPECT_EQ(std::string(VolumeIteratorGetVolumePath(first)), myDir / "one");
    EXPECT_EQ(std::string(VolumeIteratorGetVolumePath(second)), myDir / "two");
    VolumeIteratorClose(first);
    VolumeIteratorClose(second);
}

// The main application reads volume paths on its main thread and on its search thread.
TEST_F(VolumeIteratorTest, EachThreadHasAVolumePathTextOfItsOwn) {
    Table({myDir / "one", myDir / "two"});
    void *first = VolumeIteratorCreate();
    void *second = VolumeIteratorCreate();
    ASSERT_TRUE(VolumeIteratorNext(first));
    ASSERT_TRUE(VolumeIteratorNext(second) && VolumeIteratorNext(second));

    // The text for the first handle is taken on this thread, and a second thread then reads the
    // other handle's path; the first text must still read "one" afterwards.
    const char *text = VolumeIteratorGetVolumePath(first);
    const std::string other =
        std::async(std::launch::async, [&] { return std::string(VolumeIteratorGetVolumePath(second)); }).get();
    EXPECT_EQ(other, myDir / "two");
    EXPECT_EQ(std::string(text), myDir / "one");
    VolumeIteratorClose(first);
    VolumeIteratorClose(second);
}

}  // namespace
