// The preference store against a real file in a temporary HOME: every key with its kind and
// default, the delayed save that coalesces changes, values that do not count, keys that no
// property uses, an unreadable file set aside, and stored values out of range.
#include <shell/Preferences.h>

#include <QtTestApplication.h>
#include <TestSupport.h>

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace {

namespace Preferences = shell::Preferences;
using testsupport::Exists;
using testsupport::ReadFile;

// Release at both ends keeps each test's store apart; each test has its own temporary HOME.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::QtTestApplication();
        Preferences::Release();
    }
    void TearDown() override { Preferences::Release(); }

    std::string Folder() const { return myHome.Home() + "/.local/share/Trovemark"; }
    std::string File() const { return Folder() + "/Trovemark.xml"; }

    // Runs the event loop for that long, so that a pending save may fire.
    static void Spin(int ms) {
        // Processes events in slices of at most 20 ms until `ms` have passed; the delayed save is
        // driven by the event loop, so it can fire only while this runs.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // Answers 0 when stat fails. The tests compare inodes to tell a rewritten file from an
    // untouched one, which expects each save to put a new file in place.
    static ino_t Inode(const std::string &path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    // Wraps the given entries in the XML header and the xmldict element the store reads.
    void WritePrefs(const std::string &entries) {
        testsupport::WriteItem(File(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmldict version=\"1.1\">\n" + entries +
                                           "</xmldict>\n");
    }

    testsupport::TempHome myHome;
};

// Initialize makes the folder and answers the defaults; a 2.3 s spin, longer than the save delay,
// writes nothing; Save then writes every key that was read, each as
// "<key>name</key>\n\t<element>".
TEST_F(PreferencesTest, FirstRunAnswersDefaultsAndCloseWritesEveryKeyRead) {
    struct Key {
        const char *key;
        std::function<QString()> read;  // the property's value as text
        const char *defaultText;
        const char *stored;  // the element the file holds for the default
    };
    // Turn typed getters into text readers, so that numbers and booleans fit one table with
    // RecoverSound.
    auto number = [](int32_t (*getter)()) { return [getter] { return QString::number(getter()); }; };
    auto boolean = [](bool (*getter)()) { return [getter] { return QString(getter() ? "true" : "false"); }; };
    const Key keys[] = {
        {"mainwinleft", number(Preferences::MainWinLeft), "0", "<integer>0</integer>"},
        {"mainwintop", number(Preferences::MainWinTop), "0", "<integer>0</integer>"},
        {"checkforupdates", boolean(Preferences::UpdateAutomatically), "true", "<true/>"},
        {"itemcolumnindex", number(Preferences::ItemHeadingIndex), "3", "<integer>3</integer>"},
        {"itemsortdirection", number(Preferences::ItemSortDirection), "-1", "<integer>-1</integer>"},
        {"mainpageindex", number(Preferences::MainPageIndex), "0", "<integer>0</integer>"},
        {"recoverpageheight", number(Preferences::RecoverPageHeight), "0", "<integer>0</integer>"},
        {"recoverpagewidth", number(Preferences::RecoverPageWidth), "0", "<integer>0</integer>"},
        {"playsound", boolean(Preferences::PlaySound), "true", "<true/>"},
        {"revealitems", boolean(Preferences::RevealItems), "true", "<true/>"},
        {"recoversound", Preferences::RecoverSound, "trashed", "<string>trashed</string>"},
    };
    Preferences::Initialize();
    EXPECT_TRUE(Exists(Folder())) << "both folders are made";
    for (const Key &k : keys) EXPECT_EQ(k.read().toStdString(), k.defaultText) << k.key;
    // 2300 ms is past the two-second delay, so any save that reading had scheduled would have
    // fired.
    Spin(2300);
    EXPECT_FALSE(Exists(File())) << "reading never writes";
    Preferences::Save();
    const std::string text = ReadFile(File());
    EXPECT_NE(text.find("<xmldict version=\"1.1\">"), std::string::npos);
    for (const Key &k : keys)
        EXPECT_NE(text.find(std::string("<key>") + k.key + "</key>\n\t" + k.stored), std::string::npos) << k.key;
}

// Changes come at 0, 500 and 1000 ms. At 2500 ms only 1500 ms have passed since the last one, so
// there is no file; at 3300 ms 2300 ms have passed, and the file exists.
TEST_F(PreferencesTest, ChangesAreWrittenOnceTwoSecondsAfterTheLast) {
    Preferences::Initialize();
    Preferences::SetMainWinLeft(10);
    Spin(500);
    Preferences::SetMainWinTop(20);
    Spin(500);
    Preferences::SetRecoverSound("moved");
    Spin(1500);
    EXPECT_FALSE(Exists(File())) << "the last change restarted the wait";
    Spin(800);
    ASSERT_TRUE(Exists(File()));
    const ino_t written = Inode(File());
    Preferences::SetRecoverSound("moved");  // equal: stored, nothing scheduled
    Spin(2300);
    EXPECT_EQ(Inode(File()), written) << "one write; an equal value writes nothing";
    EXPECT_NE(ReadFile(File()).find("<string>moved</string>"), std::string::npos);

    // A change followed at once by the close: one write, at close.
    Preferences::SetPlaySound(false);
    // Save writes at once and drops the pending save, so the file gets a new inode now and keeps
    // it after the spin.
    Preferences::Save();
    const ino_t atClose = Inode(File());
    EXPECT_NE(atClose, written);
    Spin(2300);
    EXPECT_EQ(Inode(File()), atClose) << "the pending save was dropped";
}

// The store had no mainpageindex key, so storing its default value still counts as a change and
// schedules a save.
TEST_F(PreferencesTest, NewKeyWithDefaultValueSchedulesASave) {
    Preferences::Initialize();
    Preferences::SetMainPageIndex(0);
    Spin(2300);
    EXPECT_TRUE(Exists(File()));
}

// A key that no property reads is written back with its kind and value, and mainpageindex 2 is
// read as stored.
TEST_F(PreferencesTest, UnknownKeysAndKindsSurvive) {
    WritePrefs("\t<key>somethingelse</key>\n\t<string>kept</string>\n\t<key>mainpageindex</key>\n\t<integer>2</integer>\n");
    Preferences::Initialize();
    EXPECT_EQ(Preferences::MainPageIndex(), 2);
    Preferences::SetPlaySound(false);
    Preferences::Save();
    const std::string text = ReadFile(File());
    EXPECT_NE(text.find("<key>somethingelse</key>\n\t<string>kept</string>"), std::string::npos);
    // Initializing again reads the saved file back in, and playsound comes back as the boolean
    // false.
    Preferences::Initialize();
    EXPECT_FALSE(Preferences::PlaySound()) << "a boolean comes back a boolean";
}

// A file that cannot be parsed leaves the defaults in place; the first save keeps its bytes
// unchanged in the .unreadable file and then writes a new store.
TEST_F(PreferencesTest, UnreadableFileIsSetAsideBeforeTheFirstWrite) {
    testsupport::WriteItem(File(), "<xmldict version=\"1.1\"><key>broken");
    Preferences::Initialize();
    EXPECT_TRUE(Preferences::UpdateAutomatically()) << "defaults";
    Preferences::SetUpdateAutomatically(false);
    Preferences::Save();
    EXPECT_EQ(ReadFile(File() + ".unreadable"), "<xmldict version=\"1.1\"><key>broken");
    EXPECT_NE(ReadFile(File()).find("<key>checkforupdates</key>\n\t<false/>"), std::string::npos);
}

TEST_F(PreferencesTest, StoredValuesOutOfRangeReadAsDefaults) {
    struct Case {
        const char *entries;
        std::function<int32_t()> read;
        int32_t expected;
    };
    // From these cases: mainpageindex keeps 1 but turns 3 and −1 into 0; itemcolumnindex keeps 0
    // but turns 4 into the default 3; sort direction keeps 1 but turns 0 into −1; negative page
    // sizes read as 0; a position off the 800 by 600 screen reads as 0.
    const Case cases[] = {
        {"<key>mainpageindex</key><integer>3</integer>", Preferences::MainPageIndex, 0},
        {"<key>mainpageindex</key><integer>-1</integer>", Preferences::MainPageIndex, 0},
        {"<key>mainpageindex</key><integer>1</integer>", Preferences::MainPageIndex, 1},
        {"<key>itemcolumnindex</key><integer>4</integer>", Preferences::ItemHeadingIndex, 3},
        {"<key>itemcolumnindex</key><integer>0</integer>", Preferences::ItemHeadingIndex, 0},
        {"<key>itemsortdirection</key><integer>0</integer>", Preferences::ItemSortDirection, -1},
        {"<key>itemsortdirection</key><integer>1</integer>", Preferences::ItemSortDirection, 1},
        {"<key>recoverpageheight</key><integer>-5</integer>", Preferences::RecoverPageHeight, 0},
        {"<key>recoverpagewidth</key><integer>-1</integer>", Preferences::RecoverPageWidth, 0},
        {"<key>recoverpagewidth</key><integer>640</integer>", Preferences::RecoverPageWidth, 640},
        // The offscreen screen is 800 by 600 at the origin.
        {"<key>mainwinleft</key><integer>5000</integer><key>mainwintop</key><integer>40</integer>",
         Preferences::MainWinLeft, 0},
        {"<key>mainwinleft</key><integer>100</integer><key>mainwintop</key><integer>-900</integer>",
         Preferences::MainWinTop, 0},
        {"<key>mainwinleft</key><integer>100</integer><key>mainwintop</key><integer>40</integer>",
         Preferences::MainWinTop, 40},
    };
    // Each case rewrites the file, and Initialize reads it afresh without a Release in between.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entries);
        WritePrefs(c.entries);
        Preferences::Initialize();
        EXPECT_EQ(c.read(), c.expected);
    }
}

TEST_F(PreferencesTest, FolderRemovedWhileRunningIsMadeAgainAtTheNextSave) {
    Preferences::Initialize();
    Preferences::SetRevealItems(false);
    Preferences::Save();
    // The whole folder is removed between saves, so the second save has to make it again before
    // writing.
    testsupport::Run({"rm", "-rf", Folder()});
    Preferences::Save();
    EXPECT_NE(ReadFile(File()).find("<key>revealitems</key>\n\t<false/>"), std::string::npos);
}

}  // namespace
