// Items trashed by the library are in the real freedesktop Trash: trash-cli, a client
// written by others, lists them with their original places and puts them back.
#include "TrovemarkUtils.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Each test gets its own TempHome, and Item writes a file with the given contents below that home
// and returns the file's full path, which TrashItem then takes.
class TrashCliTest : public ::testing::Test {
protected:
    std::string Item(const std::string &relative, const std::string &contents) {
        return WriteItem(myHome.Home() + "/" + relative, contents);
    }

    TempHome myHome;
};

TEST_F(TrashCliTest, TrashListShowsWhereAnItemCameFromAndTrashRestorePutsItBack) {
    // The name holds a space and non-ASCII bytes, so the listing must carry the original path byte
    // for byte for the search below to match.
    const std::string item = Item("Documents/annual report \xC3\xA9.txt", "figures");
    ASSERT_TRUE(TrashItem(item.c_str()));
    ASSERT_FALSE(Exists(item));

    const CommandResult list = testsupport::Run({"trash-list"});
    ASSERT_EQ(list.status, 0) << list.output;
    // A trash-list line ends with the original path after a space; searching for " path\n" matches
    // the whole path and not merely a part of a longer one.
    EXPECT_NE(list.output.find(" " + item + "\n"), std::string::npos) << list.output;

    // trash-restore, given a folder, offers the items trashed from it and reads the choice from
    // standard input; "0\n" picks the first offered.
    const CommandResult restore = testsupport::Run({"trash-restore", myHome.Home() + "/Documents"}, "0\n");
    ASSERT_EQ(restore.status, 0) << restore.output;
    EXPECT_EQ(ReadFile(item), "figures");
    EXPECT_EQ(testsupport::Run({"trash-list"}).output, "");
}

// Both files are named notes.txt, so the Trash must keep two separate entries that each remember
// their own folder.
TEST_F(TrashCliTest, TwoItemsOfOneNameAreBothInTheTrash) {
    const std::string first = Item("one/notes.txt", "first");
    const std::string second = Item("two/notes.txt", "second");
    ASSERT_TRUE(TrashItem(first.c_str()));
    ASSERT_TRUE(TrashItem(second.c_str()));

    const std::string listed = testsupport::Run({"trash-list"}).output;
    EXPECT_NE(listed.find(" " + first + "\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find(" " + second + "\n"), std::string::npos) << listed;

    // Restoring from /two brings back only the second file; the first stays in the Trash until its
    // own folder is restored.
    ASSERT_EQ(testsupport::Run({"trash-restore", myHome.Home() + "/two"}, "0\n").status, 0);
    EXPECT_EQ(ReadFile(second), "second");
    EXPECT_FALSE(Exists(first));
    ASSERT_EQ(testsupport::Run({"trash-restore", myHome.Home() + "/one"}, "0\n").status, 0);
    EXPECT_EQ(ReadFile(first), "first");
}

}  // namespace
