// Item records: Base64, the record file, and what a record learns of its item through the
// alias, with the Trash driven by trash-cli.
#include "AgentTestSupport.h"
#include "Base64.h"
#include "TrovemarkData.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace agenttest;
using testsupport::TempDir;

namespace {

// ---- Base64 ----

struct Base64Case {
    std::string bytes;
    std::string text;
};

std::string Encode(const std::string &bytes) {
    return base64_encode(reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

TEST(Base64, EncodesWithPaddingAndNoLineBreaks) {
    const Base64Case cases[] = {
        {"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"}, {std::string("\x00\xff\xfe", 3), "AP/+"},
    };
    for (const auto &c : cases) EXPECT_EQ(Encode(c.bytes), c.text);
    std::string eightyChars;  // past the 76 where MIME would break the line
    for (int i = 0; i < 20; ++i) eightyChars += "eHh4";
    EXPECT_EQ(Encode(std::string(60, 'x')), eightyChars);
}

TEST(Base64, DecodingStopsAtTheEndOfTheAlphabetsText) {
    const Base64Case cases[] = {
        {"A", "QQ=="},
        {"A", "QQ"},
        {"", "Q"},
        {"ABC", "QUJD"},
        {"AB", "QUI"},
        {"ABC", "QUJD QUJD"},
        {"ABC", "QUJD\nQUJD"},
        {"ABC", "QUJD=QUJD"},
        {"ABC", "QUJD!QUJD"},
        {"", ""},
        {"", "===="},
    };
    for (const auto &c : cases) EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
}

TEST(Base64, EveryByteValueSurvivesTheRoundTrip) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    for (size_t length : {size_t{254}, size_t{255}, size_t{256}}) {
        const std::string part = bytes.substr(0, length);
        EXPECT_EQ(base64_decode(Encode(part)), part);
    }
}

// ---- The record file ----

TEST(RecordFile, SavesThePartsKeysAndReadsThemBack) {
    TempDir dir;
    TrovemarkData record;
    record.SetName("Report ä.txt");
    record.SetSize(1234.0);
    record.SetNodeID(0xFFFFFFFFu);
    record.SetDirectory(true);
    record.SetDateDeleted(700000000.5);
    ASSERT_TRUE(record.Save(dir / "r.plist"));

    const auto file = ReadRecord(dir / "r.plist");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name, "Report ä.txt");
    EXPECT_EQ(file->size, 1234.0);
    EXPECT_TRUE(file->sizeIsReal);
    EXPECT_EQ(file->id, 4294967295);  // zero-extended, never negative
    EXPECT_TRUE(file->idIsInteger);
    EXPECT_EQ(file->data, "");
    EXPECT_TRUE(file->hasDirectory && file->directory);
    EXPECT_TRUE(file->hasTimestamp);
    EXPECT_EQ(file->timestamp, 700000000.5);

    TrovemarkData reread;
    ASSERT_TRUE(reread.Open(dir / "r.plist"));
    EXPECT_EQ(reread.Name(), "Report ä.txt");
    EXPECT_EQ(reread.Size(), 1234.0);
    EXPECT_EQ(reread.NodeID(), 0xFFFFFFFFu);
    EXPECT_TRUE(reread.IsDirectory());
    EXPECT_EQ(reread.DateDeleted(), 700000000.5);
}

TEST(RecordFile, AFileRecordWithoutTimestampHasNeitherKey) {
    TempDir dir;
    TrovemarkData record;
    record.SetName("a");
    ASSERT_TRUE(record.Save(dir / "r.plist"));
    const auto file = ReadRecord(dir / "r.plist");
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->hasDirectory);
    EXPECT_FALSE(file->hasTimestamp);
}

TEST(RecordFile, SaveWithoutAnyPathWritesNothing) {
    TempDir dir;
    TrovemarkData record;
    record.SetName("a");
    EXPECT_FALSE(record.Save(""));

    // Once opened, an empty path means the file it came from.
    ASSERT_TRUE(record.Save(dir / "r.plist"));
    TrovemarkData opened;
    ASSERT_TRUE(opened.Open(dir / "r.plist"));
    opened.SetDateDeleted(5.0);
    ASSERT_TRUE(opened.Save(""));
    EXPECT_EQ(ReadRecord(dir / "r.plist")->timestamp, 5.0);
}

TEST(RecordFile, ReadingIsLenient) {
    TempDir dir;
    WriteFile(dir / "r.plist", PlistXML({{"name", "<string>n</string>"},
                                         {"size", "<integer>42</integer>"},
                                         {"id", "<integer>4294967301</integer>"},  // 2^32 + 5
                                         {"directory", "<integer>1</integer>"},
                                         {"timestamp", "<string>soon</string>"}}));
    TrovemarkData record;
    ASSERT_TRUE(record.Open(dir / "r.plist"));
    EXPECT_EQ(record.Size(), 42.0);
    EXPECT_EQ(record.NodeID(), 5u);
    EXPECT_FALSE(record.IsDirectory());
    EXPECT_EQ(record.DateDeleted(), 0.0);
}

// Any name the file system allows reads back as its exact bytes. One that is not UTF-8 shows
// in "name" as file managers show it, and "rawname" keeps its bytes; every other name is
// "name" alone, as in records written before "rawname" existed.
TEST(RecordFile, EveryNameReadsBackAsItsBytes) {
    const struct {
        std::string name;
        std::string shown;  // "name"
        bool raw;  // "rawname" written
    } cases[] = {
        {"caf\xe9.txt", "caf\uFFFD.txt", true},
        {"\xff", "\uFFFD", true},
        {"a\xed\xa0\x80", "a\uFFFD\uFFFD\uFFFD", true},  // an encoded surrogate
        {"bell\x07\x01\x1f", "bell\x07\x01\x1f", false},
        {"\uFFFE\uFFFF", "\uFFFE\uFFFF", false},
        {"caf\uFFFD.txt", "caf\uFFFD.txt", false},  // shows like the first, and is another name
        {"<?char U+0007?>", "<?char U+0007?>", false},
    };
    TempDir dir;
    for (const auto &c : cases) {
        TrovemarkData record;
        record.SetName(c.name);
        ASSERT_TRUE(record.Save(dir / "r.plist")) << c.shown;
        const auto file = ReadRecord(dir / "r.plist");
        ASSERT_TRUE(file) << c.shown;
        EXPECT_EQ(file->name, c.shown);
        EXPECT_EQ(file->rawName, c.raw ? c.name : "") << c.shown;
        TrovemarkData reread;
        ASSERT_TRUE(reread.Open(dir / "r.plist")) << c.shown;
        EXPECT_EQ(reread.Name(), c.name);
    }
    // An empty "rawname" leaves the name to "name".
    WriteFile(dir / "r.plist", PlistXML({{"name", "<string>plain</string>"}, {"rawname", "<data></data>"}}));
    TrovemarkData record;
    ASSERT_TRUE(record.Open(dir / "r.plist"));
    EXPECT_EQ(record.Name(), "plain");
}

// A record is outside input: what does not name one entry of the entry folder is no record.
TEST(RecordFile, OpenRefusesWhatCouldLeadElsewhere) {
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"dot-dot", PlistXML({{"name", "<string>..</string>"}})},
        {"dot", PlistXML({{"name", "<string>.</string>"}})},
        {"slash", PlistXML({{"name", "<string>/</string>"}})},
        {"path", PlistXML({{"name", "<string>../../etc</string>"}})},
        {"empty-name", PlistXML({{"name", "<string></string>"}})},
        {"no-name", PlistXML({{"size", "<real>1</real>"}})},
        // The exact bytes of a name are checked as strictly, and they count over "name".
        {"raw-dot-dot", PlistXML({{"name", "<string>good</string>"}, {"rawname", "<data>Li4=</data>"}})},
        {"raw-path", PlistXML({{"name", "<string>good</string>"}, {"rawname", "<data>YS9i</data>"}})},
        {"array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
        {"garbage", "\x01\x02 not a property list"},
        {"empty", ""},
    };
    TrovemarkData record;
    record.SetName("kept");
    for (const auto &[what, contents] : refused) {
        WriteFile(dir / what, contents);
        EXPECT_FALSE(record.Open(dir / what)) << what;
        EXPECT_EQ(record.Name(), "kept") << what;
    }
    EXPECT_FALSE(record.Open(dir / "missing"));

    WriteFile(dir / "good", PlistXML({{"name", "<string>good</string>"}}));
    symlink((dir / "good").c_str(), (dir / "link").c_str());
    EXPECT_FALSE(record.Open(dir / "link")) << "a record reached through a symbolic link";
    EXPECT_TRUE(record.Open(dir / "good"));
}

// ---- What the alias tells: a real Trash, driven by trash-cli ----

class RecordAlias : public ::testing::Test {
protected:
    // Trashes work/<name> (a file, or a folder when asked) and answers a record of it.
    TrovemarkData Trash(const std::string &name, bool folder = false) {
        if (folder)
            MakeDirs(home.Work(name));
        else
            WriteFile(home.Work(name), "contents of " + name);
        RunOk({"trash-put", home.Work(name)});
        TrovemarkData record;
        record.SetOriginal(home.TrashFiles() + "/" + name);
        return record;
    }
    uint32_t NodeOf(const std::string &path) { return static_cast<uint32_t>(Stat(path).st_ino); }

    AgentHome home;
};

TEST_F(RecordAlias, AnItemInTheTrashExistsThere) {
    TrovemarkData record = Trash("a");
    EXPECT_FALSE(record.IsDeleted());
    EXPECT_EQ(record.ParentID(), NodeOf(home.TrashFiles()));
    EXPECT_EQ(record.ItemPath(), home.TrashFiles() + "/a");
}

TEST_F(RecordAlias, AnEmptiedItemIsGoneThoughAHardLinkKeepsItsData) {
    TrovemarkData record = Trash("a");
    ASSERT_EQ(link((home.TrashFiles() + "/a").c_str(), home.Work("kept").c_str()), 0);
    RunOk({"trash-empty"});
    ASSERT_FALSE(Exists(home.TrashFiles() + "/a"));
    EXPECT_TRUE(record.IsDeleted());
    EXPECT_EQ(record.ParentID(), 0u);
    EXPECT_EQ(ReadFile(home.Work("kept")), "contents of a");
}

TEST_F(RecordAlias, APutBackItemLiesInTheFolderItWentBackTo) {
    for (const bool folder : {false, true}) {
        TrovemarkData record = Trash(folder ? "f" : "a", folder);
        // Asked once while the item is still in the Trash, then again after it went back.
        ASSERT_FALSE(record.IsDeleted());
        RunOk({"trash-restore", home.Work(folder ? "f" : "a")}, "0\n");
        ASSERT_TRUE(Exists(home.Work(folder ? "f" : "a")));
        EXPECT_FALSE(record.IsDeleted());
        EXPECT_EQ(record.ParentID(), NodeOf(home.Work()));
        EXPECT_EQ(record.ItemPath(), home.Work(folder ? "f" : "a"));
    }
}

TEST_F(RecordAlias, AnItemMovedWithinTheTrashIsStillInIt) {
    TrovemarkData record = Trash("a");
    TrovemarkData folder = Trash("sub", true);
    ASSERT_EQ(rename((home.TrashFiles() + "/a").c_str(), (home.TrashFiles() + "/sub/a").c_str()), 0);
    EXPECT_FALSE(record.IsDeleted());
    EXPECT_EQ(record.ParentID(), NodeOf(home.TrashFiles() + "/sub"));
    EXPECT_EQ(record.ItemPath(), home.TrashFiles() + "/sub/a");
}

// Taken out of the Trash to anywhere but its original place, the item cannot be told from an
// emptied one: it counts as gone, so that its preserved copy is kept.
TEST_F(RecordAlias, AnItemMovedElsewhereCountsAsGone) {
    TrovemarkData record = Trash("a");
    ASSERT_EQ(rename((home.TrashFiles() + "/a").c_str(), home.Work("elsewhere").c_str()), 0);
    EXPECT_TRUE(record.IsDeleted());
}

TEST_F(RecordAlias, ARecordWithoutAUsableAliasCountsAsGone) {
    TempDir dir;
    for (const std::string &data : {std::string(), std::string("!!!!"), std::string("QUJD")}) {
        WriteFile(dir / "r.plist",
                  PlistXML({{"name", "<string>a</string>"}, {"data", "<string>" + data + "</string>"}}));
        TrovemarkData record;
        ASSERT_TRUE(record.Open(dir / "r.plist"));
        EXPECT_TRUE(record.IsDeleted()) << "data \"" << data << "\"";
        EXPECT_EQ(record.ParentID(), 0u);
    }
}

TEST_F(RecordAlias, TheAliasSurvivesTheRecordFile) {
    TrovemarkData record = Trash("a");
    record.SetName("a");
    ASSERT_TRUE(record.Save(home.Work("r.plist")));
    TrovemarkData reread;
    ASSERT_TRUE(reread.Open(home.Work("r.plist")));
    EXPECT_FALSE(reread.IsDeleted());
    EXPECT_EQ(reread.ParentID(), NodeOf(home.TrashFiles()));
    EXPECT_FALSE(ReadRecord(home.Work("r.plist"))->data.empty());
}

TEST_F(RecordAlias, AGoneItemStaysGoneForThatRecord) {
    TrovemarkData record = Trash("a");
    ASSERT_EQ(rename((home.TrashFiles() + "/a").c_str(), home.Work("away").c_str()), 0);
    ASSERT_TRUE(record.IsDeleted());
    ASSERT_EQ(rename(home.Work("away").c_str(), (home.TrashFiles() + "/a").c_str()), 0);
    EXPECT_TRUE(record.IsDeleted());
}

}  // namespace
