// Moving an item into a folder: under its own name or a given one, never replacing.
#include <CoreServices/Files.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace testsupport;

namespace {

class MoveTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeDirs(myDir / "to");
        WriteFile(myDir / "item", "moved");
    }
    // Calls FSPathMoveObjectSync and keeps the path it hands back in myTarget, or "" when none
    // comes back, then frees that buffer with free.
    OSStatus Move(const std::string &source, const std::string &folder, CFStringRef name = nullptr) {
        char *target = nullptr;
        const OSStatus status = FSPathMoveObjectSync(source.c_str(), folder.c_str(), name, &target, 0);
        myTarget = target ? target : "";
        std::free(target);
        return status;
    }

    TempDir myDir;
    std::string myTarget;
};

TEST_F(MoveTest, MovesUnderItsOwnName) {
    // The folder is given with a trailing slash, yet the target has no doubled slash: to/item.
    ASSERT_EQ(Move(myDir / "item", myDir / "to/"), noErr);
    EXPECT_EQ(myTarget, myDir / "to/item");
    EXPECT_EQ(ReadFile(myDir / "to/item"), "moved");
    EXPECT_FALSE(Exists(myDir / "item"));
}

TEST_F(MoveTest, MovesAFolderNamedWithATrailingSlash) {
    MakeDirs(myDir / "folder/inner");
    ASSERT_EQ(Move(myDir / "folder/", myDir / "to"), noErr);
    EXPECT_EQ(myTarget, myDir / "to/folder");
    EXPECT_TRUE(Exists(myDir / "to/folder/inner"));
}

TEST_F(MoveTest, MovesUnderAGivenName) {
    ASSERT_EQ(Move(myDir / "item", myDir / "to", CFSTR("renamed \xC3\xA9")), noErr);
    EXPECT_EQ(myTarget, myDir / "to/renamed \xC3\xA9");
    EXPECT_TRUE(Exists(myTarget));
}

TEST_F(MoveTest, NeverReplacesAnItemOfTheSameName) {
    WriteFile(myDir / "to/item", "already there");
    // An existing to/item blocks the move: both files keep their contents and no target is
    // reported.
    EXPECT_EQ(Move(myDir / "item", myDir / "to"), dupFNErr);
    EXPECT_EQ(myTarget, "");
    EXPECT_EQ(ReadFile(myDir / "to/item"), "already there");
    EXPECT_EQ(ReadFile(myDir / "item"), "moved");
}

TEST_F(MoveTest, FailuresLeaveTheItemWhereItWas) {
    WriteFile(myDir / "file", "");
    const struct {
        std::string source, folder;
        CFStringRef name;
        OSStatus status;
    } cases[] = {
        {myDir / "missing", myDir / "to", nullptr, fnfErr},
        {myDir / "item", myDir / "nowhere", nullptr, fnfErr},
        {myDir / "item", myDir / "file", nullptr, errFSNotAFolder},
        {myDir / "item", myDir / "to", CFSTR("a/b"), paramErr},
        {myDir / "item", myDir / "to", CFSTR(".."), paramErr},
        {myDir / "item", myDir / "to", CFSTR(""), paramErr},
    };
    // Each failing case must report its own status and no target; that the item never left is
    // checked once, after the loop.
    for (const auto &c : cases) {
        EXPECT_EQ(Move(c.source, c.folder, c.name), c.status) << c.source << " -> " << c.folder;
        EXPECT_EQ(myTarget, "");
    }
    EXPECT_EQ(ReadFile(myDir / "item"), "moved");
}

TEST_F(MoveTest, NullPathsAreRefused) {
    // A non-null sentinel shows that the call writes nullptr into the target even when it refuses
    // its arguments.
    char *target = reinterpret_cast<char *>(1);
    EXPECT_EQ(FSPathMoveObjectSync(nullptr, "/tmp", nullptr, &target, 0), paramErr);
    EXPECT_EQ(target, nullptr);
    // Here the target out-parameter is null as well; the null folder must still give paramErr and
    // leave the item in place.
    EXPECT_EQ(FSPathMoveObjectSync((myDir / "item").c_str(), nullptr, nullptr, nullptr, 0), paramErr);
    EXPECT_TRUE(Exists(myDir / "item"));
}

}  // namespace
