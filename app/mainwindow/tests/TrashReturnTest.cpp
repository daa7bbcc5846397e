// Sending a preserved copy back: the Trash's .trashinfo is made to name where the item was
// deleted from, in the form its Trash keeps (absolute in the home Trash, relative to the top
// folder in a volume's), and trash-list then shows the item there; the original place comes
// from the record's alias. A copy counts as arrived only when its Trash path holds it.
#include "TrashReturn.h"

#include "TestSupport.h"
#include "TrovemarkData.h"

#include <CoreServices/Files.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

using namespace testsupport;
using namespace mainwindow;

namespace {

std::string Uid() { return std::to_string(getuid()); }

// Moves the item to its Trash as the library does; answers where it arrived.
std::string MoveToTrash(const std::string &path) {
    char *target = nullptr;
    EXPECT_EQ(FSPathMoveObjectToTrashSync(path.c_str(), &target, 0), noErr) << path;
    const std::string arrived = target ? target : "";
    std::free(target);
    return arrived;
}

TEST(TrashReturn, TheHomeTrashRemembersTheOriginalPlace) {
    TempHome home;
    const std::string copy = WriteItem(home.Home() + "/.TrovemarkItems/Deleted/E1/report 1.txt", "x");
    const std::string trashed = MoveToTrash(copy);
    ASSERT_EQ(trashed, home.TrashFiles() + "/report 1.txt");
    const std::string original = home.Home() + "/Documents/report 1.txt";
    ASSERT_TRUE(SetOriginalLocation(trashed, {original, ""}));
    const std::string info = ReadFile(home.Trash() + "/info/report 1.txt.trashinfo");
    EXPECT_NE(info.find("\nPath=" + home.Home() + "/Documents/report%201.txt\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos) << info;
    const CommandResult list = testsupport::Run({"trash-list"});
    EXPECT_NE(list.output.find(" " + original + "\n"), std::string::npos) << list.output;
}

// A volume's Trash keeps paths relative to the volume's top folder, wherever the volume was
// mounted when the item was deleted; an original place that the Trash cannot name that way
// leaves the .trashinfo as the move wrote it.
TEST(TrashReturn, AVolumeTrashRemembersItRelativeToItsTopFolder) {
    const struct {
        std::string original;  // where it was deleted from, below the top folder then
        const char *path;      // Path= afterwards; empty: as the move wrote it
    } cases[] = {
        {"docs/a b.txt", "docs/a%20b.txt"},
        {"\xC3\xA4.txt", "%C3%A4.txt"},
        {"", ""},  // not deleted from this volume
    };
    for (const auto &c : cases) {
        TempDir top;
        const std::string trash = top / (".Trash-" + Uid());
        MakeDirs(trash + "/files");
        MakeDirs(trash + "/info");
        const std::string copy = WriteItem(top / ".Trovemark/0/Deleted/E/a b.txt", "x");
        ASSERT_EQ(rename(copy.c_str(), (trash + "/files/a b.txt").c_str()), 0);
        const std::string written = "[Trash Info]\nPath=.Trovemark/0/Deleted/E/a%20b.txt\nDeletionDate=2026-01-01T00:00:00\n";
        WriteFile(trash + "/info/a b.txt.trashinfo", written);
        const OriginalPlace original{"/media/earlier/" + c.original, c.original};
        EXPECT_EQ(SetOriginalLocation(trash + "/files/a b.txt", original), *c.path != 0);
        const std::string expected =
            *c.path ? "[Trash Info]\nPath=" + std::string(c.path) + "\nDeletionDate=2026-01-01T00:00:00\n" : written;
        EXPECT_EQ(ReadFile(trash + "/info/a b.txt.trashinfo"), expected) << c.original;
    }
    TempDir elsewhere;
    EXPECT_FALSE(SetOriginalLocation(elsewhere / "files/x", {"/x", "x"})) << "no .trashinfo";
    EXPECT_FALSE(SetOriginalLocation(elsewhere / "x", {"/x", "x"})) << "not in a files/ folder";
}

TEST(TrashReturn, TheOriginalPlaceComesFromTheRecordsAlias) {
    TempHome home;
    const std::string original = WriteItem(home.Home() + "/work/notes.txt", "x");
    const std::string trashed = MoveToTrash(original);
    // A volume's Trash as the layout tells it, its Path= relative to the top folder.
    TempDir top;
    const std::string onVolume = WriteItem(top / (".Trash-" + Uid() + "/files/notes.txt"), "v");
    WriteItem(top / (".Trash-" + Uid() + "/info/notes.txt.trashinfo"), "[Trash Info]\nPath=work/notes.txt\n");
    const struct {
        std::string alias;  // of the item at this path; none when empty
        std::string path, inVolume;
    } cases[] = {
        {trashed, original, ""},
        {onVolume, top / "work/notes.txt", "work/notes.txt"},
        {"", "", ""},
    };
    int number = 0;
    for (const auto &c : cases) {
        const std::string id = "E" + std::to_string(++number);
        const std::string entry = home.Home() + "/.TrovemarkItems/Deleted/" + id;
        MakeDirs(entry);
        ASSERT_EQ(link(trashed.c_str(), (entry + "/notes.txt").c_str()), 0);
        TrovemarkData record;
        record.SetName("notes.txt");
        record.SetDateDeleted(1);
        if (!c.alias.empty()) record.SetOriginal(c.alias);
        ASSERT_TRUE(record.Save(entry + "/" + id + ".plist"));
        const auto location = std::make_shared<model::SearchLocation>(framework::FileItem::Home());
        const model::DeletedItem item(location, std::make_shared<framework::FileItem>(entry));
        ASSERT_TRUE(item.IsValid());
        EXPECT_EQ(OriginalLocation(item).path, c.path) << c.alias;
        EXPECT_EQ(OriginalLocation(item).inVolume, c.inVolume) << c.alias;
    }
}

TEST(TrashReturn, ACopyArrivedOnlyWhereItsTrashPathHoldsIt) {
    TempDir dir;
    const std::string there = WriteItem(dir / "there", "x");
    ASSERT_EQ(symlink("missing", (dir / "link").c_str()), 0);
    EXPECT_TRUE(ArrivedInTrash(true, there));
    EXPECT_TRUE(ArrivedInTrash(true, dir / "link"));  // a link is an item of its own
    EXPECT_FALSE(ArrivedInTrash(false, there));
    EXPECT_FALSE(ArrivedInTrash(true, ""));
    EXPECT_FALSE(ArrivedInTrash(true, dir / "gone"));
}

}  // namespace
