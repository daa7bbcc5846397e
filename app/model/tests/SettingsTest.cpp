// Protection settings: the file the main application writes is the one the agent reads (this
// program links the agent's reader too: the main application's classes live in namespace
// model, the agent's in the global namespace), upgrades of older files, the volume's shared
// folder and the deletion of a volume's items folder when protection is switched off.
#include "model/TrovemarkSettings.h"
#include "model/TrovemarkUtils.h"

#include "TrovemarkSettings.h"  // the agent's
#include "Utility.h"

#include "ChildProcess.h"
#include "SettingsFileText.h"
#include "TestSupport.h"

#include <SoftLink.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

using namespace testsupport;

namespace {

// The uid as decimal text: the name of the user's items folder in the shared folder and, with
// ".plist", of the settings file.
std::string Uid() { return std::to_string(getuid()); }

int Mode(const std::string &path) {
    struct stat st;
    // Masks with 07777 so the setuid, setgid and sticky bits count; lstat reports a link itself
    // rather than its target; -1 means missing.
    return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

ino_t Inode(const std::string &path) {
    struct stat st;
    // Uses 0 for a missing file; tests compare inodes from before and after to tell a replaced
    // file from one left in place.
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string PlistWith(const std::string &entries) {
    // A minimal property list, without a DOCTYPE, around the given dict entries.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>" + entries + "</dict>\n</plist>\n";
}

// The first-run defaults, set as the main window sets them.
void SetDefaults(model::TrovemarkSettings &settings) {
    settings.SetDefaultExpiration(86400);
    settings.SetLargeExpiration(1800);
    settings.SetLargeSize(1073741824);
    settings.SetEnabled(true);
}

// A folder standing for a volume's root: the settings class needs nothing more of a volume.
class VolumeSettingsTest : public ::testing::Test {
protected:
    std::shared_ptr<framework::FileItem> Volume() const { return std::make_shared<framework::FileItem>(myVolume.Path()); }
    std::string Shared() const { return myVolume / ".Trovemark"; }
    std::string File() const { return Shared() + "/" + Uid() + ".plist"; }
    std::string Items() const { return Shared() + "/" + Uid(); }
    // The settings file lives inside the shared folder, so that folder is made first.
    void WriteSettings(const std::string &text) const {
        MakeDirs(Shared());
        WriteFile(File(), text);
    }

    TempHome myHome;
    TempDir myVolume{"trovemark-volume"};
};

}  // namespace

TEST(HomeSettings, WrittenHereReadByTheAgent) {
    TempHome home;
    model::TrovemarkSettings first;
    EXPECT_FALSE(first.Exists());
    // Home settings belong to no volume.
    EXPECT_EQ(first.ParentVolume(), nullptr);
    SetDefaults(first);
    ASSERT_TRUE(first.Save());
    EXPECT_TRUE(first.Exists());
    const std::string file = home.Home() + "/.TrovemarkSettings.plist";
    EXPECT_EQ(ReadFile(file), kDefaultSettingsText);
    // The saved file matches the first-run text byte for byte and is left with mode 0700.
    EXPECT_EQ(Mode(file), 0700);

    ::TrovemarkSettings agent;
    agent.LoadSettingsForHomeFolder();
    EXPECT_TRUE(agent.Enabled());
    EXPECT_EQ(agent.LargeSize(), 1073741824.0);
    EXPECT_EQ(agent.LargeSeconds(), 1800.0);
    EXPECT_EQ(agent.DefaultSeconds(), 86400.0);

    // A new object reads the saved file when it is constructed.
    model::TrovemarkSettings again;
    EXPECT_TRUE(again.Exists());
    EXPECT_TRUE(again.Enabled());
    EXPECT_EQ(again.LargeSize(), 1073741824.0);
}

TEST(HomeSettings, WrittenByTheAgentsSideReadHere) {
    TempHome home;
    const std::string file = home.Home() + "/.TrovemarkSettings.plist";
    // Built with the agent's own writer, including an integer where the main application writes
    // reals.
    CFMutableDictionaryRef dictionary = Utility::NewPropertyListData();
    Utility::SetBooleanValue(dictionary, CFSTR("enabled"), true);
    Utility::SetDoubleValue(dictionary, CFSTR("largesize"), 5e9);
    Utility::SetIntegerValue(dictionary, CFSTR("largeseconds"), 600);  // an integer reads as its value
    Utility::SetDoubleValue(dictionary, CFSTR("defaultseconds"), 7200);
    Utility::SetStringValue(dictionary, CFSTR("version"), "1.0.2");
    ASSERT_TRUE(Utility::SavePropertyListAs(dictionary, file));
    CFRelease(dictionary);
    const std::string written = ReadFile(file);

    model::TrovemarkSettings settings;
    EXPECT_TRUE(settings.Exists());
    EXPECT_TRUE(settings.Enabled());
    EXPECT_EQ(settings.LargeSize(), 5e9);
    EXPECT_EQ(settings.LargeExpiration(), 600.0);
    EXPECT_EQ(settings.DefaultExpiration(), 7200.0);
    EXPECT_EQ(ReadFile(file), written);  // current version: not rewritten
}

TEST(HomeSettings, SavingWithProtectionOffDeletesNothing) {
    TempHome home;
    MakeDirs(home.Home() + "/.TrovemarkItems/Deleted/E");
    model::TrovemarkSettings settings;
    settings.SetEnabled(false);
    EXPECT_TRUE(settings.Save());
    EXPECT_TRUE(Exists(home.Home() + "/.TrovemarkItems/Deleted/E"));
}

TEST(HomeSettings, UnusableFilesLeaveTheInitialValues) {
    TempHome home;
    const std::string file = home.Home() + "/.TrovemarkSettings.plist";
    TempDir elsewhere;
    WriteFile(elsewhere / "settings.plist", PlistWith("<key>enabled</key><true/><key>version</key><string>1.0.2</string>"));
    // Four unusable cases: text that is not XML, a plist whose root is an array, a plist of
    // version 2.0, and a symlink to a valid file. Each one leaves Exists false and every value at
    // its initial state.
    for (const std::string &text :
         {std::string("not xml"), std::string("<plist version=\"1.0\"><array/></plist>"),
          std::string("<plist version=\"2.0\"><dict><key>enabled</key><true/></dict></plist>"), std::string("link")}) {
        // Cleared before each case so symlink can create the link and no earlier text carries
        // over.
        remove(file.c_str());
        if (text == "link")
            ASSERT_EQ(symlink((elsewhere / "settings.plist").c_str(), file.c_str()), 0);  // a link is not the user's file
        else
            WriteFile(file, text);
        model::TrovemarkSettings settings;
        EXPECT_FALSE(settings.Exists()) << text;
        EXPECT_FALSE(settings.Enabled()) << text;
        EXPECT_EQ(settings.LargeSize(), 0.0) << text;
    }
}

TEST(HomeSettings, WholeNumbersOnly) {
    TempHome home;
    model::TrovemarkSettings settings;
    // Written as a whole number: 1.5 comes out as 2.
    settings.SetLargeSize(1.5);
    EXPECT_TRUE(settings.Save());
    EXPECT_NE(ReadFile(home.Home() + "/.TrovemarkSettings.plist").find("<key>largesize</key>\n\t<real>2</real>"),
              std::string::npos);
}

TEST_F(VolumeSettingsTest, WithoutSharedFolderNothingIsReadOrMade) {
    model::TrovemarkSettings settings(Volume());
    EXPECT_FALSE(settings.Exists());
    EXPECT_FALSE(settings.Enabled());
    EXPECT_EQ(settings.LargeSize(), 0.0);
    EXPECT_EQ(settings.LargeExpiration(), 0.0);
    EXPECT_EQ(settings.DefaultExpiration(), 0.0);
    // Reading alone creates nothing on the volume.
    EXPECT_FALSE(Exists(Shared()));
    EXPECT_EQ(settings.ParentVolume()->NativePath(), myVolume.Path());
}

TEST_F(VolumeSettingsTest, FirstSaveMakesTheSharedFolder) {
    model::TrovemarkSettings settings(Volume());
    SetDefaults(settings);
    // With umask 022 the group and others lose write on new folders, yet the shared folder comes
    // out 01777, so Save sets the mode itself; the old umask is restored afterwards.
    const mode_t old = umask(022);
    ASSERT_TRUE(settings.Save());
    umask(old);
    EXPECT_TRUE(settings.Exists());
    EXPECT_EQ(Mode(Shared()), 01777);  // every user's, sticky
    EXPECT_EQ(Mode(File()), 0700);
    EXPECT_EQ(ReadFile(File()), kDefaultSettingsText);
}

TEST_F(VolumeSettingsTest, OlderFilesAreRewrittenWithoutDeletingAnything) {
    struct Case {
        std::string entries;
        bool rewritten;
    };
    // A missing version, an older version string, or a version of the wrong type is rewritten; the
    // current version is left as it is.
    const Case cases[] = {
        {"<key>enabled</key><false/>", true},
        {"<key>enabled</key><false/><key>version</key><string>1.0.1</string>", true},
        {"<key>enabled</key><false/><key>version</key><integer>1</integer>", true},
        {"<key>enabled</key><false/><key>version</key><string>1.0.2</string>", false},
    };
    for (const Case &c : cases) {
        WriteSettings(PlistWith(c.entries));
        MakeDirs(Items() + "/Deleted/E");
        // A different inode after construction means the file was replaced, which shows the
        // rewrite happens while reading.
        const ino_t before = Inode(File());
        model::TrovemarkSettings settings(Volume());
        EXPECT_TRUE(settings.Exists()) << c.entries;
        EXPECT_FALSE(settings.Enabled());
        EXPECT_EQ(Inode(File()) != before, c.rewritten) << c.entries;
        if (c.rewritten) {
            EXPECT_NE(ReadFile(File()).find("<key>version</key>\n\t<string>1.0.2</string>"), std::string::npos);
        }
        EXPECT_TRUE(Exists(Items() + "/Deleted/E")) << "reading deleted the items folder: " << c.entries;
    }
}

TEST_F(VolumeSettingsTest, OnlyEnabledReadsAsZerosAndGetsAllKeys) {
    // With only "enabled" present, the other values read as zero, and the rewritten file holds all
    // five keys.
    WriteSettings(PlistWith("<key>enabled</key><true/>"));
    model::TrovemarkSettings settings(Volume());
    EXPECT_TRUE(settings.Exists());
    EXPECT_TRUE(settings.Enabled());
    EXPECT_EQ(settings.LargeSize(), 0.0);
    const std::string text = ReadFile(File());
    for (const char *key : {"enabled", "largesize", "largeseconds", "defaultseconds", "version"})
        EXPECT_NE(text.find(std::string("<key>") + key + "</key>"), std::string::npos) << key;
}

TEST_F(VolumeSettingsTest, SavingWithProtectionOffDeletesTheItemsFolder) {
    WriteSettings(PlistWith("<key>enabled</key><true/><key>version</key><string>1.0.2</string>"));
    MakeDirs(Items() + "/Deleted/E");
    WriteFile(Items() + "/Deleted/E/item", "x");
    model::TrovemarkSettings settings(Volume());
    settings.SetEnabled(false);
    ASSERT_TRUE(settings.Save());
    EXPECT_FALSE(Exists(Items()));
    EXPECT_NE(ReadFile(File()).find("<key>enabled</key>\n\t<false/>"), std::string::npos);

    // An items folder that is a file, or a link to a folder, is left alone; the file is written.
    WriteFile(Items(), "a file");
    EXPECT_TRUE(settings.Save());
    EXPECT_EQ(ReadFile(Items()), "a file");
    remove(Items().c_str());
    TempDir elsewhere;
    WriteFile(elsewhere / "keep", "x");
    // A link to a folder is neither followed nor removed: both the link and its target survive.
    ASSERT_EQ(symlink(elsewhere.Path().c_str(), Items().c_str()), 0);
    EXPECT_TRUE(settings.Save());
    EXPECT_TRUE(Exists(elsewhere / "keep"));
    EXPECT_TRUE(Exists(Items()));
}

TEST_F(VolumeSettingsTest, AMissingDeletionFunctionLeavesTheItemsOnceTheFileIsWritten) {
    WriteSettings(PlistWith("<key>enabled</key><true/><key>version</key><string>1.0.2</string>"));
    MakeDirs(Items());
    model::TrovemarkSettings settings(Volume());
    settings.SetEnabled(false);
    {
        // With DeleteDirectory hidden, Save still returns true with the settings written and the
        // items kept; once the export is back, the next Save deletes them.
        framework::HiddenFunction hidden("libTrovemarkUtils.so", "DeleteDirectory");
        EXPECT_TRUE(settings.Save());
    }
    EXPECT_NE(ReadFile(File()).find("<false/>"), std::string::npos);  // written first
    EXPECT_TRUE(Exists(Items()));
    EXPECT_TRUE(settings.Save());  // and the program goes on
    EXPECT_FALSE(Exists(Items()));
}

// Protection off deletes the items folder only after the file is written, only when the
// settings were read, and only the user's own real folder there.
TEST_F(VolumeSettingsTest, TheItemsFolderIsDeletedOnlyWhenItIsSafe) {
    const std::string enabled = PlistWith("<key>enabled</key><true/><key>version</key><string>1.0.2</string>");
    TempDir elsewhere;
    const struct Case {
        const char *what;
        std::string settingsFile;
        std::function<bool()> spoil;  // after the settings were read, before Save; false when it could not
        bool deleted;
    } cases[] = {
        {"the user's own", enabled, [] { return true; }, true},
        {"settings that could not be read", "not a property list", [] { return true; }, false},
        {"no settings file", "", [] { return true; }, false},
        {"the write fails", enabled,
         [&] {
             remove(File().c_str());
             MakeDirs(File() + "/in the way");
             return true;
         },
         false},
        {"another user's", enabled, [&] { return chown(Items().c_str(), 65534, 65534) == 0; }, false},
        {"the shared folder is another user's and not sticky", enabled,
         [&] { return chown(Shared().c_str(), 65534, 65534) == 0 && chmod(Shared().c_str(), 0777) == 0; }, false},
        {"the shared folder is another user's and sticky", enabled,
         [&] { return chown(Shared().c_str(), 65534, 65534) == 0 && chmod(Shared().c_str(), 01777) == 0; }, true},
    };
    std::string notTried;
    for (const Case &c : cases) {
        // Each case starts from a freshly made shared folder; an empty settingsFile means no file
        // is written at all.
        std::filesystem::remove_all(Shared());
        MakeDirs(Shared());
        if (!c.settingsFile.empty()) WriteFile(File(), c.settingsFile);
        WriteItem(Items() + "/Deleted/E/item", "x");
        model::TrovemarkSettings settings(Volume());
        // Decided at construction: an items folder to delete exists only when the file read was
        // the valid, enabled one.
        EXPECT_EQ(settings.ItemsFolderToDelete() != nullptr, c.settingsFile == enabled) << c.what;
        if (!c.spoil()) {
            // Only giving a folder to another user can fail, and only for want of root.
            ASSERT_NE(geteuid(), 0u) << c.what << ": " << strerror(errno);
            notTried += std::string(" \"") + c.what + "\"";
            continue;
        }
        settings.SetEnabled(false);
        // The result is ignored; only what happens to the items folder is checked.
        settings.Save();
        EXPECT_EQ(!Exists(Items()), c.deleted) << c.what;
    }
    // The cases that need root are reported as not tried.
    if (!notTried.empty()) GTEST_SKIP() << "giving a folder to another user needs root; not tried:" << notTried;
}

TEST_F(VolumeSettingsTest, ASharedFolderThatIsNoRealFolderIsNeverUsed) {
    TempDir elsewhere;
    WriteFile(elsewhere / (Uid() + ".plist"), PlistWith("<key>enabled</key><true/><key>version</key><string>1.0.2</string>"));
    ASSERT_EQ(symlink(elsewhere.Path().c_str(), Shared().c_str()), 0);
    // A shared folder that is a link is never read; Save answers false and the file it points at
    // still says true.
    model::TrovemarkSettings settings(Volume());
    EXPECT_FALSE(settings.Exists());
    settings.SetEnabled(false);
    EXPECT_FALSE(settings.Save());
    EXPECT_NE(ReadFile(elsewhere / (Uid() + ".plist")).find("<true/>"), std::string::npos);
}

TEST(ReadOnlyVolumeSettings, SaveAnswersFalse) {
    // Skipped where loop mounts are unavailable; otherwise the mount happens in a child process
    // with its own mount namespace, so the test process sees nothing of it.
    if (const std::string why = WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    TempHome home;
    TempDir dir;
    const Report report = RunInChild([&] {
        EnterPrivateMountNamespace();
        MountExt4(dir / "image", dir / "volume", "ro");
        model::TrovemarkSettings settings(std::make_shared<framework::FileItem>(dir / "volume"));
        settings.SetEnabled(true);
        return Report{{"saved", settings.Save() ? "yes" : "no"}, {"exists", settings.Exists() ? "yes" : "no"}};
    });
    // The child's answers come back as strings; an "error" key means the child could not finish.
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("saved"), "no");
    EXPECT_EQ(report.at("exists"), "no");
}

// Two accounts share a stick through a ".Trovemark" that one of them made: another user's
// folder is used only with the sticky bit, which keeps each user's files their own.
TEST_F(VolumeSettingsTest, AnotherUsersSharedFolderIsUsedOnlyWhenSticky) {
    // chown to another uid needs root.
    if (geteuid() != 0) GTEST_SKIP() << "giving the folder to another user needs root";
    const std::string enabled = PlistWith("<key>enabled</key><true/><key>version</key><string>1.0.2</string>");
    for (const mode_t mode : {01777, 0777}) {
        WriteSettings(enabled);
        chmod(Shared().c_str(), mode);
        ASSERT_EQ(chown(Shared().c_str(), 65534, 65534), 0);
        // Only the sticky folder is used: then Exists, ItemsFolderFor and Save all succeed, and
        // the saved file no longer holds true.
        const bool shared = mode & S_ISVTX;
        model::TrovemarkSettings settings(Volume());
        EXPECT_EQ(settings.Exists(), shared) << std::oct << mode;
        EXPECT_EQ(model::TrovemarkUtils::ItemsFolderFor(Volume()) != nullptr, shared) << std::oct << mode;
        settings.SetEnabled(false);
        EXPECT_EQ(settings.Save(), shared) << std::oct << mode;
        EXPECT_EQ(ReadFile(File()).find("<true/>") == std::string::npos, shared) << std::oct << mode;
    }
}
