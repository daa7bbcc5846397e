// The agent's reading of the settings files, and the two folders it works on for a place.
#include "AgentTestSupport.h"
#include "ChildProcess.h"
#include "VolumeIterator.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace agenttest;
using testsupport::Report;
using testsupport::RunInChild;

namespace {

// One row of the table below: the settings file's text, and the four values `LoadSettings` must
// give for it.
struct SettingsCase {
    const char *what;
    std::string contents;  // of ~/.TrovemarkSettings.plist; "<none>" for no file
    bool enabled;
    double largeSize, largeSeconds, defaultSeconds;
};

// A complete file with protection on, shared by the home and volume tests as the ordinary good
// case.
const std::string kGood = SettingsXML({true, 1000, 60, 3600});

// Anything not readable as a dict of the right value types falls back to zero or off, key by key.
// Only a true boolean turns protection on, so the integer 1 leaves it off, while integer sizes and
// seconds are still taken as numbers.
const SettingsCase kSettingsCases[] = {
    {"no file: protection off", "<none>", false, 0, 0, 0},
    {"a whole file", kGood, true, 1000, 60, 3600},
    {"protection off", SettingsXML({false, 1, 2, 3}), false, 1, 2, 3},
    {"no defaultseconds", PlistXML({{"enabled", "<true/>"}, {"largesize", "<real>5</real>"}}), true, 5, 0, 0},
    {"enabled as the integer 1", PlistXML({{"enabled", "<integer>1</integer>"}}), false, 0, 0, 0},
    {"sizes as integers",
     PlistXML({{"largesize", "<integer>1073741824</integer>"}, {"largeseconds", "<integer>9</integer>"}}), false,
     1073741824, 9, 0},
    {"garbage: protection off", "<plist><dict><key>enabled</key><true/>", false, 0, 0, 0},
    {"not a property list", "enabled=true\n", false, 0, 0, 0},
    {"root is an array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><true/></array></plist>", false, 0, 0,
     0},
};

// Each case gets a fresh `AgentHome`, so no file or loaded value carries over from the case
// before.
TEST(Settings, HomeFileIsReadLeniently) {
    for (const SettingsCase &c : kSettingsCases) {
        AgentHome home;
        if (c.contents != "<none>") WriteFile(home.Home() + "/.TrovemarkSettings.plist", c.contents);
        const TrovemarkSettings settings = home.LoadSettings();
        EXPECT_EQ(settings.Enabled(), c.enabled) << c.what;
        EXPECT_EQ(settings.LargeSize(), c.largeSize) << c.what;
        EXPECT_EQ(settings.LargeSeconds(), c.largeSeconds) << c.what;
        EXPECT_EQ(settings.DefaultSeconds(), c.defaultSeconds) << c.what;
    }
}

// Only a real file of the user counts: one reached through a link, or someone else's, is none.
TEST(Settings, AHomeFileThatIsNotTheUsersOwnIsIgnored) {
    AgentHome home;
    const std::string file = home.Home() + "/.TrovemarkSettings.plist";
    WriteFile(home.Work("elsewhere.plist"), kGood);
    // A symbolic link in place of the file, pointing at a complete good file, must read as no file
    // at all.
    ASSERT_EQ(symlink(home.Work("elsewhere.plist").c_str(), file.c_str()), 0);
    EXPECT_FALSE(home.LoadSettings().Enabled()) << "through a symbolic link";

    unlink(file.c_str());
    WriteFile(file, kGood);
    // Handing the file to uid 65534 needs privilege. When `chown` fails while running as root,
    // that is a real failure; otherwise the test is skipped.
    if (chown(file.c_str(), 65534, 65534) != 0) {
        ASSERT_NE(geteuid(), 0u) << strerror(errno);
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    // If the test itself runs as uid 65534, the file is still the user's own and protection stays
    // on.
    EXPECT_EQ(home.LoadSettings().Enabled(), getuid() == 65534) << "owned by another user";
}

// Every load tells what the file holds now: written again at once to the same size, changed
// in place after it had been read unchanged for a while, or replaced by another file.
TEST(Settings, EveryLoadTellsWhatTheFileHoldsNow) {
    AgentHome home;
    const std::string file = home.Home() + "/.TrovemarkSettings.plist";
    WriteFile(file, SettingsXML({true, 1000, 60, 3600}));
    EXPECT_EQ(home.LoadSettings().LargeSeconds(), 60);
    // Same length as the text before, written straight away, so the new value must show even when
    // size and time look unchanged.
    WriteFile(file, SettingsXML({true, 1000, 61, 3600}));
    EXPECT_EQ(home.LoadSettings().LargeSeconds(), 61) << "written again at once";
    // After the wait, two loads in a row of the untouched file must both give 61 before the
    // in-place change below.
    std::this_thread::sleep_for(2500ms);  // long after the last change
    EXPECT_EQ(home.LoadSettings().LargeSeconds(), 61);
    EXPECT_EQ(home.LoadSettings().LargeSeconds(), 61);
    WriteFile(file, SettingsXML({true, 1000, 62, 3600}));
    EXPECT_EQ(home.LoadSettings().LargeSeconds(), 62) << "changed in place";
    // Renaming a new file over the old one swaps in a different file, rather than rewriting the
    // old one.
    WriteFile(file + ".new", SettingsXML({false, 1000, 62, 3600}));
    ASSERT_EQ(rename((file + ".new").c_str(), file.c_str()), 0);
    EXPECT_FALSE(home.LoadSettings().Enabled()) << "replaced";
}

TEST(Settings, HomePaths) {
    AgentHome home;
    const TrovemarkSettings settings = home.LoadSettings();
    EXPECT_EQ(settings.TrovemarkPath(), home.Home() + "/.TrovemarkItems");
    // `TrashPath` also creates the Trash folder when it is missing.
    EXPECT_EQ(settings.TrashPath(), home.TrashFiles());
    EXPECT_TRUE(Exists(home.TrashFiles())) << "the Trash folder is made when missing";

    // With HOME ending in one slash, the items path must not gain a double slash. HOME is then
    // reset to its plain form for the rest of the process.
    setenv("HOME", (home.Home() + "/").c_str(), 1);  // one trailing slash goes
    EXPECT_EQ(settings.TrovemarkPath(), home.Home() + "/.TrovemarkItems");
    setenv("HOME", home.Home().c_str(), 1);
}

TEST(Settings, TildeExpansion) {
    AgentHome home;
    MakeDirs(home.Home() + "/there");
    EXPECT_EQ(TrovemarkSettings::CreatePathByExpandingTildePath("~"), home.Home());
    EXPECT_EQ(TrovemarkSettings::CreatePathByExpandingTildePath("~/there"), home.Home() + "/there");
    // Expanding a tilde path that names nothing gives the empty string, not the literal path.
    EXPECT_EQ(TrovemarkSettings::CreatePathByExpandingTildePath("~/not there"), "");
}

// ---- A volume: a loop-mounted ext4 in a private mount namespace ----

class VolumeSettings : public ::testing::Test {
protected:
    void SetUp() override {
        // A non-empty reason means loop mounts cannot be made here, so the whole fixture is
        // skipped.
        if (const std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    }
    // In a child: mounts a volume, lets `prepare` lay out its root, then reads its settings.
    Report ReadVolume(const std::function<void(const std::string &root)> &prepare) {
        // The mount is made in a child, inside its own mount namespace, so it ends with the child.
        // The results come back as strings in a `Report`.
        return RunInChild([&] {
            testsupport::EnterPrivateMountNamespace();
            testsupport::MountExt4(dir / "image", dir / "volume");
            prepare(dir / "volume");
            VolumeIterator volumes;
            while (volumes.Next()) {
                // The volume list may give the mount point with or without a trailing slash.
                // Either form counts, and every other volume is passed over.
                if (volumes.VolumePath() != dir / "volume" && volumes.VolumePath() != dir / "volume/") continue;
                TrovemarkSettings settings;
                settings.LoadSettingsForVolume(volumes);
                return Report{{"enabled", settings.Enabled() ? "yes" : "no"},
                              {"defaultseconds", std::to_string(settings.DefaultSeconds())},
                              {"items", settings.TrovemarkPath()},
                              {"trash", settings.TrashPath()},
                              {"safe", settings.IsTrovemarkPathSafe() ? "yes" : "no"}};
            }
            // A missing volume becomes an "error" entry, which each test checks before reading the
            // others.
            return Report{{"error", "the volume was not listed"}};
        });
    }
    static void WriteVolumeSettings(const std::string &root) {
        MakeDirs(root + "/.Trovemark");
        // Mode 01777 makes the folder world-writable and sticky, like a shared top-level Trash.
        // The file inside is named after the user's uid.
        chmod((root + "/.Trovemark").c_str(), 01777);
        WriteFile(root + "/.Trovemark/" + std::to_string(getuid()) + ".plist", kGood);
    }

    testsupport::TempDir dir;
};

TEST_F(VolumeSettings, AreReadFromTheVolumesTrovemarkFolder) {
    const Report report = ReadVolume([](const std::string &root) {
        WriteVolumeSettings(root);
        MakeDirs(root + "/.Trovemark/" + std::to_string(getuid()));
    });
    // The message after `<<` is built only when the assertion fails, so `at("error")` is reached
    // only when the key is present.
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("enabled"), "yes");
    EXPECT_EQ(report.at("defaultseconds"), std::to_string(3600.0));
    EXPECT_EQ(report.at("items"), dir / "volume/.Trovemark/" + std::to_string(getuid()));
    // The volume's Trash is the per-user `.Trash-<uid>/files` folder at the volume root.
    EXPECT_EQ(report.at("trash"), dir / "volume/.Trash-" + std::to_string(getuid()) + "/files");
    EXPECT_EQ(report.at("safe"), "yes");
}

// Another user's ".Trovemark" is shared only with the sticky bit, as $topdir/.Trash; what is
// inside must still be the user's own.
TEST_F(VolumeSettings, ATrovemarkFolderIsUsedOnlyWhenRealAndTheUsersOrSharedSticky) {
    // `enabled` comes from the settings file and `safe` from the items folder. The cases show that
    // each can fail without the other.
    struct Case {
        std::string what;
        std::function<void(const std::string &)> prepare;
        const char *enabled;
        const char *safe;
    };
    // The per-user items folder, relative to the volume root.
    const std::string items = "/.Trovemark/" + std::to_string(getuid());
    const Case cases[] = {
        {"link",
         [](const std::string &root) {
             WriteVolumeSettings(root + "/real");
             // The link target is relative, so `.Trovemark` resolves to the real folder under
             // `root/real`.
             symlink("real/.Trovemark", (root + "/.Trovemark").c_str());
         },
         "no", "no"},
        {"another user's, not sticky",
         [](const std::string &root) {
             WriteVolumeSettings(root);
             // `chmod` to 0777 clears the sticky bit that `WriteVolumeSettings` set, before the
             // folder is given away.
             chmod((root + "/.Trovemark").c_str(), 0777);
             chown((root + "/.Trovemark").c_str(), 65534, 65534);
         },
         "no", "no"},
        {"another user's, sticky",
         [&](const std::string &root) {
             WriteVolumeSettings(root);
             MakeDirs(root + items);
             // The sticky bit from `WriteVolumeSettings` is kept, so another user's folder is
             // accepted.
             chown((root + "/.Trovemark").c_str(), 65534, 65534);
         },
         "yes", "yes"},
        {"settings file another user's",
         [&](const std::string &root) {
             WriteVolumeSettings(root);
             MakeDirs(root + items);
             // Only the settings file is foreign: settings are ignored, but the items folder is
             // still the user's and stays safe.
             chown((root + items + ".plist").c_str(), 65534, 65534);
         },
         "no", "yes"},
        {"items folder a link",
         [&](const std::string &root) {
             WriteVolumeSettings(root);
             MakeDirs(root + "/elsewhere");
             // The relative target resolves from `.Trovemark` to `root/elsewhere`. The settings
             // still load, but the items path is unsafe.
             symlink("../elsewhere", (root + items).c_str());
         },
         "yes", "no"},
        {"items folder another user's",
         [&](const std::string &root) {
             WriteVolumeSettings(root);
             MakeDirs(root + items);
             chown((root + items).c_str(), 65534, 65534);
         },
         "yes", "no"},
    };
    for (const Case &c : cases) {
        // Each case mounts in its own child, so no layout from one case is seen by the next.
        const Report report = ReadVolume(c.prepare);
        ASSERT_FALSE(report.contains("error")) << c.what << ": " << report.at("error");
        EXPECT_EQ(report.at("enabled"), c.enabled) << c.what;
        EXPECT_EQ(report.at("safe"), c.safe) << c.what;
    }
}

}  // namespace
