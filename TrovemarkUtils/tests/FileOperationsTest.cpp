// The file operations of Utility other than DeleteDirectory.
#include "Utility.h"

#include "TestSupport.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Only one slash comes off: two trailing slashes leave one, and the root alone becomes empty.
TEST(RemoveSlashTest, RemovesExactlyOneTrailingSlash) {
    const struct {
        std::string path, expected;
    } cases[] = {
        {"", ""},
        {"/", ""},
        {"/Volumes/Data/", "/Volumes/Data"},
        {"/Volumes/Data//", "/Volumes/Data/"},
        {"/Volumes/Data", "/Volumes/Data"},
        {"relative/", "relative"},
    };
    for (const auto &c : cases) EXPECT_EQ(Utility::RemoveSlash(c.path), c.expected) << '"' << c.path << '"';
}

TEST(CreateDirectoryTest, MakesAPrivateFolderOnlyWhereNothingIs) {
    TempDir dir;
    Utility::CreateDirectory(dir / "new");
    struct stat st;
    ASSERT_EQ(stat((dir / "new").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // No permission bits for group or others.
    EXPECT_EQ(st.st_mode & 077, 0u);

    WriteFile(dir / "file", "kept");
    // An existing file at the path is left as it was.
    Utility::CreateDirectory(dir / "file");
    EXPECT_EQ(ReadFile(dir / "file"), "kept");

    // Parents are not made: with the parent missing, nothing is created at all.
    Utility::CreateDirectory(dir / "missing/child");
    EXPECT_FALSE(Exists(dir / "missing"));
}

class TrashAndMoveTest : public ::testing::Test {
protected:
    TempHome myHome;
};

TEST_F(TrashAndMoveTest, TrashItemStoresWhereTheItemWent) {
    WriteFile(myHome.Home() + "/item", "x");
    // Starting from "old" shows the out value is overwritten on success; the next test shows it is
    // kept on failure.
    std::string destination = "old";
    EXPECT_TRUE(Utility::TrashItem(myHome.Home() + "/item", destination));
    EXPECT_EQ(destination, myHome.TrashFiles() + "/item");
    EXPECT_TRUE(Exists(destination));
}

TEST_F(TrashAndMoveTest, AFailedTrashKeepsTheDestination) {
    std::string destination = "old";
    EXPECT_FALSE(Utility::TrashItem(myHome.Home() + "/missing", destination));
    EXPECT_EQ(destination, "old");
}

TEST_F(TrashAndMoveTest, MoveItemNeverReplaces) {
    const std::string home = myHome.Home();
    MakeDirs(home + "/to");
    WriteFile(home + "/item", "first");
    EXPECT_TRUE(Utility::MoveItem(home + "/item", home + "/to"));
    EXPECT_EQ(ReadFile(home + "/to/item"), "first");

    WriteFile(home + "/item", "second");
    // An item of the same name already at the destination is refused, and both files keep their
    // contents.
    EXPECT_FALSE(Utility::MoveItem(home + "/item", home + "/to"));
    EXPECT_EQ(ReadFile(home + "/to/item"), "first");
    EXPECT_EQ(ReadFile(home + "/item"), "second");

    EXPECT_FALSE(Utility::MoveItem(home + "/missing", home + "/to"));
}

}  // namespace
