// Moving items to the home Trash: the freedesktop layout, unique names, the O_EXCL
// reservation and refusing a Trash that is not the user's own.
#include <CoreServices/Files.h>

#include "TestSupport.h"
#include "TrashFolders.h"
#include "TrashedPath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

using namespace testsupport;

namespace {

// Entry names of a folder without . and ..; a folder that cannot be opened gives an empty set, so
// a missing info/ compares equal to an empty one.
std::set<std::string> Names(const std::string &folder) {
    std::set<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

std::string Repeated(const std::string &text, int count) {
    std::string repeated;
    for (int i = 0; i < count; ++i) repeated += text;
    return repeated;
}

// Turns %XX escapes back into bytes so a Path= line can be compared with the item's path, e.g.
// "a%20b" gives "a b"; a % within the last two characters is kept as it is.
std::string PercentDecoded(const std::string &text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

class TrashTest : public ::testing::Test {
protected:
    std::string Info() const { return myHome.Trash() + "/info"; }
    // Creates the item below the temporary home and returns the path that the tests then trash.
    std::string Item(const std::string &relative, const std::string &contents = "data") {
        return WriteItem(myHome.Home() + "/" + relative, contents);
    }

    TempHome myHome;
};

TEST_F(TrashTest, MovesTheItemIntoFilesAndRecordsWhereItWas) {
    const std::string item = Item("docs/a b%\xC3\xA9.txt", "report");
    // The name in files/ is the item's last component unchanged; only the Path= line is escaped.
    EXPECT_EQ(TrashedPath(item), myHome.TrashFiles() + "/a b%\xC3\xA9.txt");
    EXPECT_FALSE(Exists(item));
    EXPECT_EQ(ReadFile(myHome.TrashFiles() + "/a b%\xC3\xA9.txt"), "report");

    const std::string info = ReadFile(Info() + "/a b%\xC3\xA9.txt.trashinfo");
    // The path is absolute in the home Trash, escaped as a URI path.
    const std::string head = "[Trash Info]\nPath=" + myHome.Home() + "/docs/a%20b%25%C3%A9.txt\n";
    ASSERT_EQ(info.substr(0, head.size()), head);
    EXPECT_THAT(info.substr(head.size()),
                testing::MatchesRegex("DeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\n"));

    struct stat st;
    ASSERT_EQ(stat(myHome.Trash().c_str(), &st), 0);
    // A Trash made here is mode 0700, open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TrashTest, TrashesAFolderNamedWithATrailingSlash) {
    Item("project/src/main.cpp");
    // The trailing slash gives no empty name: the folder lands at files/project.
    EXPECT_EQ(TrashedPath(myHome.Home() + "/project/"), myHome.TrashFiles() + "/project");
    EXPECT_TRUE(Exists(myHome.TrashFiles() + "/project/src/main.cpp"));
    EXPECT_TRUE(Exists(Info() + "/project.trashinfo"));
}

TEST_F(TrashTest, ItemsOfOneNameGetNamesOfTheirOwn) {
    EXPECT_EQ(TrashedPath(Item("one/x.txt", "1")), myHome.TrashFiles() + "/x.txt");
    // A taken name gets .2, .3 and so on before its extension; a name that starts with a dot has
    // no extension, so the number goes at its end.
    EXPECT_EQ(TrashedPath(Item("two/x.txt", "2")), myHome.TrashFiles() + "/x.2.txt");
    EXPECT_EQ(TrashedPath(Item("three/x.txt", "3")), myHome.TrashFiles() + "/x.3.txt");
    EXPECT_EQ(TrashedPath(Item("four/.profile")), myHome.TrashFiles() + "/.profile");
    EXPECT_EQ(TrashedPath(Item("five/.profile")), myHome.TrashFiles() + "/.profile.2");
    EXPECT_EQ(ReadFile(myHome.TrashFiles() + "/x.2.txt"), "2");
    EXPECT_EQ(Names(Info()), (std::set<std::string>{"x.txt.trashinfo", "x.2.txt.trashinfo", "x.3.txt.trashinfo",
                                                    ".profile.trashinfo", ".profile.2.trashinfo"}));
}

TEST_F(TrashTest, NamesTakenByOthersAreLeftAlone) {
    // Another program's reservation in info/, and a leftover in files/ without its info.
    MakeDirs(Info());
    MakeDirs(myHome.TrashFiles());
    WriteFile(Info() + "/x.txt.trashinfo", "theirs");
    WriteFile(myHome.TrashFiles() + "/x.2.txt", "leftover");

    // x.txt is taken by the reservation in info/ and x.2.txt by the file in files/, so the first
    // free name is x.3.txt: a name counts as taken when either folder has it.
    EXPECT_EQ(TrashedPath(Item("x.txt", "mine")), myHome.TrashFiles() + "/x.3.txt");
    EXPECT_EQ(ReadFile(Info() + "/x.txt.trashinfo"), "theirs");
    EXPECT_EQ(ReadFile(myHome.TrashFiles() + "/x.2.txt"), "leftover");
    EXPECT_FALSE(Exists(Info() + "/x.2.txt.trashinfo"));
    EXPECT_EQ(ReadFile(myHome.TrashFiles() + "/x.3.txt"), "mine");
}

TEST_F(TrashTest, ItemsTrashedAtOnceNeverShareAName) {
    constexpr int kThreads = 8;
    std::vector<std::string> items, targets(kThreads);
    for (int i = 0; i < kThreads; ++i) items.push_back(Item("folder" + std::to_string(i) + "/same", std::to_string(i)));
    std::vector<std::thread> threads;
    // Each thread writes only its own slot of targets, so the vector needs no lock; join makes
    // every result visible before it is read.
    for (int i = 0; i < kThreads; ++i) threads.emplace_back([&, i] { targets[i] = TrashedPath(items[i]); });
    for (auto &thread : threads) thread.join();

    const std::set<std::string> distinct(targets.begin(), targets.end());
    // Eight distinct targets show that concurrent trashes never settled on the same name.
    EXPECT_EQ(distinct.size(), size_t{kThreads});
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_EQ(targets[i].rfind(myHome.TrashFiles() + "/", 0), 0u) << targets[i];
        EXPECT_EQ(ReadFile(targets[i]), std::to_string(i));
        const std::string name = targets[i].substr(targets[i].rfind('/') + 1);
        // Each name's .trashinfo points back at its own item, so no two threads swapped their
        // reservations.
        EXPECT_NE(ReadFile(Info() + "/" + name + ".trashinfo").find("/folder" + std::to_string(i) + "/same\n"),
                  std::string::npos);
    }
}

// Too long for "<name>.trashinfo": the part before the extension is shortened to a whole
// character where the bytes are text, and never to nothing (which would hide the item).
TEST_F(TrashTest, ALongNameIsShortenedToAVisibleRestorableName) {
    struct Case {
        std::string what;
        std::string name;
        std::string extension;
        size_t characterBytes;  // of the part before the extension; 1 where it is no text
    };
    // Each name is at most 255 bytes, so adding ".trashinfo" forces shortening; e.g. 83 three-byte
    // characters and .txt make 253 bytes.
    const Case cases[] = {
        {"three-byte characters", Repeated("\xE6\x96\x87", 83) + ".txt", ".txt", 3},
        {"two-byte characters", Repeated("\xC3\xA9", 127), "", 2},
        {"continuation bytes", std::string(255, '\x80'), "", 1},
        {"continuation bytes and an extension", std::string(251, '\x80') + ".txt", ".txt", 1},
    };
    for (const Case &c : cases) {
        ASSERT_LE(c.name.size(), 255u) << c.what;
        const std::string item = Item("long/" + c.name, c.what);
        const std::string target = TrashedPath(item);
        ASSERT_EQ(target.rfind(myHome.TrashFiles() + "/", 0), 0u) << c.what << ": " << target;
        const std::string trashName = target.substr(myHome.TrashFiles().size() + 1);
        EXPECT_LE((trashName + ".trashinfo").size(), 255u) << c.what;
        EXPECT_TRUE(trashName.ends_with(c.extension)) << c.what;
        // The stem is the part kept before the extension. In the first case, 245 bytes are left
        // for the name, and 241 for the stem after .txt; a whole number of three-byte characters
        // then allows at most 240.
        const size_t stem = trashName.size() - c.extension.size();
        EXPECT_GT(stem, 200u) << c.what;  // visible, and cut by at most one character
        EXPECT_EQ(c.name.compare(0, stem, trashName, 0, stem), 0) << c.what;
        EXPECT_EQ(stem % c.characterBytes, 0u) << c.what;

        // Put back from what its .trashinfo records.
        const std::string info = ReadFile(Info() + "/" + trashName + ".trashinfo");
        // Skips the six characters of "\nPath=" to the recorded path, which runs to the next
        // newline.
        const size_t path = info.find("\nPath=") + 6;
        const std::string original = PercentDecoded(info.substr(path, info.find('\n', path) - path));
        EXPECT_EQ(original, item) << c.what;
        // The rename back must succeed, so the record names exactly where the item lived.
        ASSERT_EQ(rename(target.c_str(), original.c_str()), 0) << c.what;
        EXPECT_EQ(ReadFile(item), c.what);
    }
}

// The Trash folders are checked once, through their descriptors: a swap between the check and
// the use (a link put where a checked folder was) never sends the item elsewhere.
TEST(TrashSwap, AFolderSwappedAfterTheCheckNeverTakesTheItem) {
    // Each pass swaps a different folder: the Trash itself, its files/ or its info/.
    for (const std::string folder : {"", "/files", "/info"}) {
        TempHome home;
        TempDir elsewhere;
        MakeDirs(elsewhere / "files");
        MakeDirs(elsewhere / "info");
        MakeDirs(home.Trash() + "/files");
        MakeDirs(home.Trash() + "/info");
        const std::string swapped = home.Trash() + folder;
        const std::string checked = home.Home() + "/checked";
        const std::string item = WriteItem(home.Home() + "/work/item", "mine");
        // The hook runs after the check: it moves the checked folder to home/checked and puts a
        // link to elsewhere in its place.
        coreservices::SetTrashCheckedHookForTesting([&] {
            rename(swapped.c_str(), checked.c_str());
            symlink(elsewhere.Path().c_str(), swapped.c_str());
        });
        const std::string target = TrashedPath(item);
        coreservices::SetTrashCheckedHookForTesting(nullptr);

        EXPECT_EQ(Names(elsewhere / "files"), std::set<std::string>{}) << folder;
        EXPECT_EQ(Names(elsewhere / "info"), std::set<std::string>{}) << folder;
        // elsewhere keeps only its two empty folders, so nothing was written through the link.
        EXPECT_EQ(Names(elsewhere.Path()), (std::set<std::string>{"files", "info"})) << folder;
        // Where the checked folder went, the item and its .trashinfo went too.
        const std::string trash = folder.empty() ? checked : home.Trash();
        EXPECT_EQ(ReadFile((folder == "/files" ? checked : trash + "/files") + "/item"), "mine") << target;
        EXPECT_TRUE(Exists((folder == "/info" ? checked : trash + "/info") + "/item.trashinfo")) << folder;
    }
}

TEST_F(TrashTest, AFailedMoveLeavesNoReservation) {
    const std::string missing = myHome.Home() + "/missing";
    EXPECT_EQ(TrashedPath(missing), "error " + std::to_string(fnfErr));
    // The Trash's files/ folder cannot go into itself: the move fails after the reservation.
    TrashedPath(Item("first"));
    // Trashing files/ itself passes the reservation and fails at the move; its reservation must be
    // undone, leaving only first's .trashinfo.
    EXPECT_NE(TrashedPath(myHome.TrashFiles()).rfind("error", 0), std::string::npos);
    EXPECT_EQ(Names(Info()), std::set<std::string>{"first.trashinfo"});
    EXPECT_TRUE(Exists(myHome.TrashFiles() + "/first"));
}

TEST_F(TrashTest, RefusesPathsThatNameNoItem) {
    // The sentinel shows that the out-parameter is cleared on refusal.
    char *target = reinterpret_cast<char *>(1);
    EXPECT_EQ(FSPathMoveObjectToTrashSync(nullptr, &target, 0), paramErr);
    EXPECT_EQ(target, nullptr);
    // Each of these paths is empty, the root, or ends in . or ..; refusing them must not even
    // create the Trash.
    for (const char *path : {"", "/", ".", "..", "a/.."})
        EXPECT_NE(FSPathMoveObjectToTrashSync(path, nullptr, 0), noErr) << path;
    EXPECT_FALSE(Exists(myHome.Trash()));
}

TEST_F(TrashTest, ATrashThatIsALinkIsRefused) {
    TempDir elsewhere;
    MakeDirs(elsewhere / "files");
    MakeDirs(elsewhere / "info");
    // The whole Trash is a link to a folder with the expected layout, yet it is refused with
    // permErr and nothing reaches that folder.
    ASSERT_EQ(symlink(elsewhere.Path().c_str(), myHome.Trash().c_str()), 0);
    const std::string item = Item("secret");
    EXPECT_EQ(TrashedPath(item), "error " + std::to_string(permErr));
    EXPECT_TRUE(Exists(item));
    EXPECT_TRUE(Names(elsewhere / "files").empty());
    EXPECT_TRUE(Names(elsewhere / "info").empty());
}

TEST_F(TrashTest, AFilesFolderThatIsALinkIsRefused) {
    TempDir elsewhere;
    MakeDirs(myHome.Trash() + "/info");
    // Only files/ is a link while info/ is real, so the check must cover each subfolder, not only
    // the Trash.
    ASSERT_EQ(symlink(elsewhere.Path().c_str(), myHome.TrashFiles().c_str()), 0);
    const std::string item = Item("secret");
    EXPECT_EQ(TrashedPath(item), "error " + std::to_string(permErr));
    EXPECT_TRUE(Exists(item));
    EXPECT_TRUE(Names(elsewhere.Path()).empty());
}

// Others who may write to a folder of the Trash could rename what is inside: the user's own
// folders are closed to them before use.
TEST_F(TrashTest, AnOwnTrashOthersMayWriteToIsClosedToThem) {
    MakeDirs(myHome.TrashFiles());
    MakeDirs(Info());
    // With mode 0777, others may write to all three folders; after the trash each one must be
    // 0755.
    for (const std::string &folder : {myHome.Trash(), myHome.TrashFiles(), Info()}) chmod(folder.c_str(), 0777);
    EXPECT_EQ(TrashedPath(Item("item")), myHome.TrashFiles() + "/item");
    for (const std::string &folder : {myHome.Trash(), myHome.TrashFiles(), Info()}) {
        struct stat st;
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u) << folder;
    }
}

TEST_F(TrashTest, FindFolderAnswersTheHomeTrashFiles) {
    FSRef ref;
    // kDontCreateFolder on a missing Trash answers fnfErr and creates nothing.
    EXPECT_EQ(FSFindFolder(kUserDomain, kTrashFolderType, kDontCreateFolder, &ref), fnfErr);
    EXPECT_FALSE(Exists(myHome.Trash()));

    ASSERT_EQ(FSFindFolder(kUserDomain, kTrashFolderType, kCreateFolder, &ref), noErr);
    // The folder found is files/, not the Trash itself, and creating it makes info/ too.
    EXPECT_EQ(std::string(ref.path), myHome.TrashFiles());
    EXPECT_TRUE(Exists(Info()));
    EXPECT_EQ(FSFindFolder(kUserDomain, kTrashFolderType, kDontCreateFolder, &ref), noErr);

    // Another folder type is not found, even with kCreateFolder.
    EXPECT_EQ(FSFindFolder(kUserDomain, 0x70726566 /* pref */, kCreateFolder, &ref), fnfErr);
    EXPECT_EQ(FSFindFolder(kUserDomain, kTrashFolderType, kCreateFolder, nullptr), paramErr);
}

TEST_F(TrashTest, ARelativeDataHomeIsIgnored) {
    // A relative XDG_DATA_HOME is disregarded, so the Trash falls back to .local/share/Trash under
    // the home.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    FSRef ref;
    ASSERT_EQ(FSFindFolder(kUserDomain, kTrashFolderType, kCreateFolder, &ref), noErr);
    EXPECT_EQ(std::string(ref.path), myHome.Home() + "/.local/share/Trash/files");
}

}  // namespace
