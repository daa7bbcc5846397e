// The deleted-item catalogue over the home folder's items folder, filled by the agent's own
// record writer: every valid entry with its name, size, node ID, date and location; bad
// entries left out while the walk goes on; icons made later on the GUI thread.
#include "model/DeletedSearch.h"

#include "DeletedEntries.h"
#include "QtTestApplication.h"
#include "TestSupport.h"

#include <DateText.h>
#include <Errors.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

using namespace testsupport;
using deletedentries::Entry;
using deletedentries::Now;
using deletedentries::WriteEntry;

namespace {

constexpr double kInterval1904To2001 = 3061152000.0;

// Runs a search to its end, as the main window does: start, then poll the completion flag.
std::unique_ptr<model::DeletedSearch> Searched() {
    auto search = std::make_unique<model::DeletedSearch>();
    search->Start();
    EXPECT_TRUE(WaitUntil([&] { return search->Completed(); }));
    return search;
}

std::map<QString, std::shared_ptr<model::DeletedItem>> ByName(const model::DeletedSearch &search) {
    std::map<QString, std::shared_ptr<model::DeletedItem>> items;
    for (int32_t i = 0; i < search.Count(); ++i) items[search.Item(i)->Name()] = search.Item(i);
    return items;
}

// The date a timestamp stands for, on the local clock of now.
framework::Date DateOf(double timestamp) {
    framework::Date date;
    const double offset = date.GMTOffset();
    date.SetGMTOffset(0);
    date.SetTotalSeconds(timestamp + kInterval1904To2001);
    date.SetGMTOffset(offset);
    return date;
}

// TZ set while it lives, the C library told of each change.
class TimeZone {
public:
    explicit TimeZone(const char *zone) {
        if (const char *old = std::getenv("TZ")) mySaved = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        mySaved ? setenv("TZ", mySaved->c_str(), 1) : unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> mySaved;
};

class CatalogueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::QtTestApplication(); }
    std::string Home() const {
        char *real = realpath(myHome.Home().c_str(), nullptr);
        const std::string home = real;
        free(real);
        return home;
    }
    std::string Items() const { return myHome.Home() + "/.TrovemarkItems"; }
    std::string Deleted() const { return Items() + "/Deleted"; }

    TempHome myHome;
};

}  // namespace

TEST_F(CatalogueTest, FindsEveryValidEntryAndLeavesOutTheRest) {
    const double now = Now();
    const std::string report = WriteEntry(Deleted(), {"report.txt", 1234, 0xFFFFFFF0u, now, false, true});
    const std::string photos = WriteEntry(Deleted(), {"Photos", 5e9, 77, now - 86400, true, true});
    const std::string old = WriteEntry(Deleted(), {"old.doc", 1, 1, 1.0e8, false, true});
    // Left out: no timestamp, no preserved item, names that are no plain names, a bad or
    // missing record, an entry folder that is a link, a file among the entries, a record that
    // is a link, and (as root) an entry folder or a record of another user.
    WriteEntry(Deleted(), {"never deleted", 1, 2, 0, false, true});
    WriteEntry(Deleted(), {"gone", 1, 3, now, false, false});
    WriteEntry(Deleted(), {"..", 1, 4, now, false, false});
    const std::string slash = WriteEntry(Deleted(), {"a/b", 1, 5, now, false, false});
    MakeDirs(slash + "/a");
    WriteFile(slash + "/a/b", "a file the name points at");
    const std::string bad = WriteEntry(Deleted(), {"bad record", 1, 6, now, false, true});
    WriteFile(bad + "/" + bad.substr(bad.rfind('/') + 1) + ".plist", "<plist><dict><key>name</key>");
    const std::string unrecorded = WriteEntry(Deleted(), {"no record", 1, 7, now, false, true});
    remove((unrecorded + "/" + unrecorded.substr(unrecorded.rfind('/') + 1) + ".plist").c_str());
    TempDir elsewhere;
    const std::string linked = WriteEntry(elsewhere.Path(), {"linked", 1, 8, now, false, true});
    ASSERT_EQ(symlink(linked.c_str(), (Deleted() + "/" + linked.substr(linked.rfind('/') + 1)).c_str()), 0);
    WriteFile(Deleted() + "/stray.plist", "x");
    // A record that is a link to a good record elsewhere.
    const std::string linkedRecord = WriteEntry(Deleted(), {"linked record", 1, 10, now, false, true});
    const std::string recordName = "/" + linkedRecord.substr(linkedRecord.rfind('/') + 1) + ".plist";
    ASSERT_EQ(rename((linkedRecord + recordName).c_str(), (elsewhere / "record.plist").c_str()), 0);
    ASSERT_EQ(symlink((elsewhere / "record.plist").c_str(), (linkedRecord + recordName).c_str()), 0);
    const std::string foreign = WriteEntry(Deleted(), {"foreign", 1, 9, now, false, true});
    const std::string foreignRecord = WriteEntry(Deleted(), {"foreign record", 1, 11, now, false, true});
    const std::string foreignName = foreignRecord.substr(foreignRecord.rfind('/') + 1);
    const bool givenAway = lchown(foreign.c_str(), 4321, 4321) == 0 &&
                           lchown((foreignRecord + "/" + foreignName + ".plist").c_str(), 4321, 4321) == 0;
    if (!givenAway) {
        ASSERT_NE(geteuid(), 0u) << strerror(errno);
        // Still the user's own, they would rightly be listed.
        std::filesystem::remove_all(foreign);
        std::filesystem::remove_all(foreignRecord);
    }

    const auto search = Searched();
    const auto items = ByName(*search);
    ASSERT_EQ(items.size(), 3u) << [&] {
        std::string names;
        for (const auto &[name, item] : items) names += name.toStdString() + " ";
        return names;
    }();
    const auto &file = items.at("report.txt");
    EXPECT_TRUE(file->IsValid());
    EXPECT_EQ(file->Size(), 1234.0);
    EXPECT_EQ(file->NodeID(), -16);  // the record's 32 bits, as a signed number
    EXPECT_EQ(file->Timestamp(), now);
    EXPECT_TRUE(file->DateDeleted().startsWith("Today, ")) << file->DateDeleted().toStdString();
    EXPECT_EQ(file->DateDeleted(), "Today, " + framework::ShortTime(DateOf(now)));
    EXPECT_EQ(file->Folder()->NativePath(), Home() + "/.TrovemarkItems/Deleted/" + report.substr(report.rfind('/') + 1));
    EXPECT_EQ(file->Target()->NativePath(), file->Folder()->NativePath() + "/report.txt");
    EXPECT_EQ(file->DisplayName(), "report.txt");

    const auto &folder = items.at("Photos");
    EXPECT_EQ(folder->Size(), 5e9);
    EXPECT_EQ(folder->NodeID(), 77);
    EXPECT_TRUE(folder->DateDeleted().startsWith("Yesterday, ")) << folder->DateDeleted().toStdString();

    const auto &older = items.at("old.doc");
    EXPECT_EQ(older->Timestamp(), 1.0e8);
    const framework::Date date = DateOf(1.0e8);
    EXPECT_EQ(older->DateDeleted(), framework::ShortDate(date) + ", " + framework::ShortTime(date));

    // One location for the home folder, shared by its items.
    EXPECT_EQ(file->Location(), folder->Location());
    EXPECT_EQ(file->Location()->POSIXPath().toStdString(), Home());
    EXPECT_EQ(file->Location()->VolumeID(), framework::FileItem(Home()).VolumeRefNum());
    EXPECT_FALSE(file->Location()->Name().isEmpty());
    EXPECT_THROW(search->Item(3), framework::OutOfBoundsException);
    EXPECT_THROW(search->Item(-1), framework::OutOfBoundsException);
    if (!givenAway) GTEST_SKIP() << "giving an entry to another user needs root; not tried: entries of another user's";
}

// A name that is not UTF-8 is shown with U+FFFD where bytes do not decode, and its item is
// found under its exact bytes; those bytes are checked like any name read from a record.
TEST_F(CatalogueTest, ItemsAreFoundUnderTheExactBytesOfTheirNames) {
    const struct {
        std::string name;
        const char16_t *shown;
    } cases[] = {
        {"caf\xe9.txt", u"caf\xFFFD.txt"},
        {"\xef\xbb\xbf" "bom", u"\xFEFF" "bom"},  // U+FEFF is a character here, not a byte-order mark
        {"bell\x07", u"bell\x07"},
    };
    for (const auto &c : cases) WriteEntry(Deleted(), {c.name, 1, 1, Now(), false, true});
    const std::string refused = WriteEntry(Deleted(), {"good", 1, 1, Now(), false, true});
    const std::string uuid = refused.substr(refused.rfind('/') + 1);
    WriteFile(refused + "/" + uuid + ".plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>name</key><string>good</string>"
              "<key>rawname</key><data>Li4=</data><key>timestamp</key><real>1</real></dict></plist>");  // ".."

    const auto items = ByName(*Searched());
    ASSERT_EQ(items.size(), std::size(cases));
    for (const auto &c : cases) {
        const QString shown = QStringView(c.shown).toString();
        ASSERT_TRUE(items.count(shown)) << c.name;
        const auto &item = items.at(shown);
        EXPECT_EQ(item->DisplayName(), shown);
        EXPECT_EQ(item->Target()->NativePath(), item->Folder()->NativePath() + "/" + c.name);
    }
}

TEST_F(CatalogueTest, ARecordWithoutIdOrSizeReadsAsZeros) {
    const std::string entry = WriteEntry(Deleted(), {"plain", 0, 0, 0, false, true});
    const std::string uuid = entry.substr(entry.rfind('/') + 1);
    WriteFile(entry + "/" + uuid + ".plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>name</key><string>plain</string>"
              "<key>timestamp</key><integer>600000000</integer></dict></plist>");
    const auto search = Searched();
    ASSERT_EQ(search->Count(), 1);
    EXPECT_EQ(search->Item(0)->NodeID(), 0);
    EXPECT_EQ(search->Item(0)->Size(), 0.0);
    EXPECT_EQ(search->Item(0)->Timestamp(), 600000000.0);  // an integer timestamp reads as its value
}

TEST_F(CatalogueTest, PlacesThatAreMissingOrNoRealFoldersGiveNothing) {
    // No items folder at all, then no "Deleted" in it.
    EXPECT_EQ(Searched()->Count(), 0);
    MakeDirs(Items() + "/Trashed");
    EXPECT_EQ(Searched()->Count(), 0);

    // "Deleted", or the items folder itself, as a link to real entries elsewhere.
    TempDir elsewhere;
    WriteEntry(elsewhere / "Deleted", {"x", 1, 1, Now(), false, true});
    ASSERT_EQ(symlink((elsewhere / "Deleted").c_str(), Deleted().c_str()), 0);
    EXPECT_EQ(Searched()->Count(), 0);
    remove(Deleted().c_str());
    remove((Items() + "/Trashed").c_str());
    remove(Items().c_str());
    ASSERT_EQ(symlink(elsewhere.Path().c_str(), Items().c_str()), 0);
    EXPECT_EQ(Searched()->Count(), 0);
    EXPECT_TRUE(Searched()->Completed());
}

TEST_F(CatalogueTest, IconsAreMadeOnFirstUseOnTheGuiThread) {
    WriteEntry(Deleted(), {"notes.txt", 1, 1, Now(), false, true});
    WriteEntry(Deleted(), {"Folder", 1, 2, Now(), true, true});
    const auto search = Searched();
    ASSERT_EQ(search->Count(), 2);
    for (int32_t i = 0; i < search->Count(); ++i) {
        EXPECT_EQ(search->Item(i)->Icon().size(), QSize(16, 16));
        EXPECT_EQ(search->Item(i)->Location()->Icon().size(), QSize(16, 16));
    }
}

TEST_F(CatalogueTest, DestroyingASearchWaitsForItsWalk) {
    for (int i = 0; i < 40; ++i) WriteEntry(Deleted(), {"item", 1, static_cast<uint32_t>(i), Now(), false, true});
    auto search = std::make_unique<model::DeletedSearch>();
    search->Start();
    search.reset();  // joined, not left running over a dead object
    EXPECT_EQ(Searched()->Count(), 40);
}

// Entries are read side by side; the list keeps the order the folder lists them in, and each
// item keeps its own record. Enough entries that several threads share the reading.
TEST_F(CatalogueTest, ManyEntriesAreListedInTheFoldersOrder) {
    constexpr uint32_t kEntries = 300;
    for (uint32_t i = 0; i < kEntries; ++i) {
        const bool valid = i % 7 != 3;
        WriteEntry(Deleted(), {"item" + std::to_string(i), 1, i, Now(), false, valid});
        if (i % 50 == 0) WriteFile(Deleted() + "/stray" + std::to_string(i), "no entry");
    }
    std::map<std::string, int32_t> listingOrder;
    framework::FileItem deleted(Home() + "/.TrovemarkItems/Deleted");
    for (int32_t i = 1; i <= deleted.Count(); ++i) listingOrder[deleted.Item(i)->NativePath()] = i;

    const auto search = Searched();
    EXPECT_EQ(search->Count(), static_cast<int32_t>(kEntries - (kEntries + 3) / 7));
    int32_t last = 0;
    for (int32_t i = 0; i < search->Count(); ++i) {
        const auto &item = search->Item(i);
        const int32_t position = listingOrder[item->Folder()->NativePath()];
        EXPECT_GT(position, last) << "item " << i << " out of the folder's order";
        last = position;
        const std::string name = "item" + std::to_string(item->NodeID());
        EXPECT_EQ(item->Name().toStdString(), name);
        EXPECT_EQ(item->Target()->NativePath(), item->Folder()->NativePath() + "/" + name);
    }
}

// The date of deletion is shown on the clock of now's offset from GMT, for deletions on
// either side of a change to or from daylight saving time alike.
TEST_F(CatalogueTest, DatesAcrossADaylightSavingChangeUseTheOffsetOfNow) {
    const TimeZone zone("EST5EDT,M3.2.0,M11.1.0");
    ASSERT_NE(framework::Date().GMTOffset(), 0.0);
    const double winter = 695476800;  // 15 January 2023, 12:00 GMT
    const double summer = 711201600;  // 16 July 2023, 12:00 GMT
    WriteEntry(Deleted(), {"winter", 1, 1, winter, false, true});
    WriteEntry(Deleted(), {"summer", 1, 2, summer, false, true});
    const auto items = ByName(*Searched());
    ASSERT_EQ(items.size(), 2u);
    for (const double timestamp : {winter, summer}) {
        const framework::Date date = DateOf(timestamp);
        EXPECT_EQ(items.at(timestamp == winter ? "winter" : "summer")->DateDeleted(),
                  framework::ShortDate(date) + ", " + framework::ShortTime(date));
    }
}

TEST(SearchLocation, NilFolderGivesAnEmptyLocation) {
    model::SearchLocation location(nullptr);
    EXPECT_EQ(location.Name(), "");
    EXPECT_EQ(location.POSIXPath(), "");
    EXPECT_EQ(location.VolumeID(), 0);
}
