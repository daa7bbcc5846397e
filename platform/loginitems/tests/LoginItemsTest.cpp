// Login items as XDG autostart entries in a temporary HOME, read back by GIO and checked by
// desktop-file-validate, as a desktop would read and run them.
#include "LoginItemsMBS.h"
#include "TestSupport.h"

#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

using loginitems::LoginItemsMBS;
using namespace testsupport;

namespace {

// Each test gets a temporary home. Autostart and Entry build the paths under its config home where
// LoginItemsMBS is expected to read and write.
class LoginItemsTest : public ::testing::Test {
protected:
    std::string Autostart() const { return home.ConfigHome() + "/autostart"; }
    std::string Entry(const std::string &name) const { return Autostart() + "/" + name + ".desktop"; }

    // A program that notes that it ran beside itself.
    static void WriteProgram(const std::string &program) {
        // The script touches its own path plus ".ran", so a launch leaves a file to look for.
        WriteFile(program, "#!/bin/sh\ntouch \"$0.ran\"\n");
        chmod(program.c_str(), 0755);
    }

    // A minimal bundle in the temporary home: an Info.plist naming Run as the executable, and the
    // Run script under Contents/MacOS.
    std::string MakeBundle(const std::string &name) const {
        const std::string bundle = home.Home() + "/" + name;
        MakeDirs(bundle + "/Contents/MacOS");
        WriteFile(bundle + "/Contents/Info.plist",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>CFBundleIdentifier</key><string>com.quorvex.Test.Item</string>"
                  "<key>CFBundleExecutable</key><string>Run</string></dict></plist>\n");
        WriteProgram(bundle + "/Contents/MacOS/Run");
        return bundle;
    }

    static std::vector<std::string> Names(const LoginItemsMBS &items) {
        std::vector<std::string> names;
        // Each item becomes "name|display name", so one comparison checks both values and their
        // order.
        for (int i = 0; i < items.Count(); ++i) names.push_back(items.Name(i) + "|" + items.DisplayName(i));
        return names;
    }

    // Runs the entry as the desktop's launcher does and answers whether the program ran.
    static bool RunsAsDesktopEntry(const std::string &entry, const std::string &program) {
        // GIO reads the file as a launcher would; null means GIO rejected it.
        GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(entry.c_str());
        if (!info) return false;
        // A hidden entry would be skipped at login, so the entry must not be hidden.
        EXPECT_FALSE(g_desktop_app_info_get_is_hidden(info));
        const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, nullptr);
        g_object_unref(info);
        // The launch returns before the script runs. Each pass iterates the main context so the
        // child is reaped, until the marker appears or WaitUntil gives up.
        return launched && WaitUntil([&] {
                   g_main_context_iteration(nullptr, FALSE);  // reaps it
                   return Exists(program + ".ran");
               });
    }

    TempHome home;
};

// With no autostart folder the list is empty and every index is outside it, so the accessors give
// empty strings and Remove fails.
TEST_F(LoginItemsTest, WithoutAnAutostartFolderThereAreNoItems) {
    LoginItemsMBS items;
    EXPECT_EQ(items.Count(), 0);
    EXPECT_EQ(items.Name(0), "");
    EXPECT_EQ(items.DisplayName(-1), "");
    EXPECT_FALSE(items.Remove(0));
}

TEST_F(LoginItemsTest, ABundleIsAddedAsAnEntryThatTheDesktopRuns) {
    const struct {
        const char *bundle;
        const char *displayName;
        bool runByGIO;
    } cases[] = {
        {"TrovemarkAgent.app", "TrovemarkAgent", true},
        // Every character that the Exec rules or the key file escape, in one path.
        {"Odd \"quoted\" 'single' $HOME `cmd` back\\slash; a&b|c <d> (e) * ? # ~.app",
         "Odd \"quoted\" 'single' $HOME `cmd` back\\slash; a&b|c <d> (e) * ? # ~", true},
        // A literal '%' is written "%%"; GIO looks for the program before it reads "%%" as
        // '%', so it passes such an entry over.
        {"100% sure.app", "100% sure", false},
    };
    for (const auto &c : cases) {
        const std::string bundle = MakeBundle(c.bundle);
        const std::string program = bundle + "/Contents/MacOS/Run";
        // Removes a marker left by an earlier run, so the check sees only this launch.
        unlink((program + ".ran").c_str());
        // One object adds the item and a new one reads it back from disk, since the list is read
        // only when an object is made.
        ASSERT_TRUE(LoginItemsMBS().AddFile(bundle)) << c.bundle;

        LoginItemsMBS items;
        ASSERT_EQ(items.Count(), 1) << c.bundle;
        EXPECT_EQ(items.Name(0), c.bundle);
        EXPECT_EQ(items.DisplayName(0), c.displayName);
        const std::string entry = Entry(c.bundle);
        // desktop-file-validate exits with 0 only when it finds no errors in the entry.
        const CommandResult validation = testsupport::Run({"desktop-file-validate", entry});
        EXPECT_EQ(validation.status, 0) << c.bundle << ": " << validation.output;
        EXPECT_NE(ReadFile(entry).find("\nHidden=false\n"), std::string::npos) << ReadFile(entry);
        EXPECT_NE(ReadFile(entry).find("\nExec=\""), std::string::npos) << ReadFile(entry);
        if (c.runByGIO)
            EXPECT_TRUE(RunsAsDesktopEntry(entry, program)) << c.bundle << "\n" << ReadFile(entry);
        else
            EXPECT_NE(ReadFile(entry).find("/100%% sure.app/Contents/MacOS/Run\"\n"), std::string::npos) << ReadFile(entry);
        // Removing after each case leaves the folder empty, so the next case again sees exactly
        // one item.
        ASSERT_TRUE(items.Remove(0));
    }
}

TEST_F(LoginItemsTest, AnExecutableFileIsAddedByItselfAndAnythingElseIsRefused) {
    const std::string program = home.Home() + "/run me";
    WriteProgram(program);
    LoginItemsMBS items;
    EXPECT_TRUE(items.AddFile(program));
    // Adding the same file again rewrites the same entry and adds no second element to the list.
    EXPECT_TRUE(items.AddFile(program)) << "added again: replaced";
    EXPECT_EQ(Names(items), std::vector<std::string>{"run me|run me"});
    EXPECT_TRUE(RunsAsDesktopEntry(Entry("run me"), program));

    const std::string document = home.Home() + "/document.txt";
    WriteFile(document, "text");
    // A non-executable file, a missing bundle and a relative path are all refused, and the entry
    // added earlier stays the only one on disk.
    EXPECT_FALSE(items.AddFile(document)) << "not executable";
    EXPECT_FALSE(items.AddFile(home.Home() + "/missing.app"));
    EXPECT_FALSE(items.AddFile("relative/TrovemarkAgent.app"));
    EXPECT_EQ(LoginItemsMBS().Count(), 1);
}

TEST_F(LoginItemsTest, ItemsAreTheDesktopFilesInOrderOfName) {
    // A folder named like an entry and a file with another suffix are not items. c.desktop is
    // listed even though GLib cannot load it, with an empty display name.
    MakeDirs(Autostart() + "/folder.desktop");
    WriteFile(Autostart() + "/notes.txt", "not an entry");
    WriteFile(Entry("b"), "[Desktop Entry]\nType=Application\nName=Bee\nName[de]=Biene\nExec=true\n");
    WriteFile(Entry("a"), "[Desktop Entry]\nType=Application\nName=Ant\nExec=true\n");
    WriteFile(Entry("c"), "not a key file\n");
    LoginItemsMBS items;
    EXPECT_EQ(Names(items), (std::vector<std::string>{"a|Ant", "b|Bee", "c|"}));

    EXPECT_TRUE(items.Remove(1));
    EXPECT_FALSE(Exists(Entry("b")));
    EXPECT_EQ(Names(items), (std::vector<std::string>{"a|Ant", "c|"})) << "the next item moved down";
    // A fresh object reads the same two entries from disk as the list left by Remove.
    EXPECT_EQ(Names(LoginItemsMBS()), Names(items));
    // Two items remain, so index 2 is past the end.
    EXPECT_FALSE(items.Remove(2));
}

}  // namespace
