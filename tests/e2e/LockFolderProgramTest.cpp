// An ordinary user whose lock folder (~/.local/state/trovemark, in the home the password
// database names) cannot be used: made by a root-run tool, or writable by all as on a share
// mounted with dir_mode=0777. The agent can keep no items folder there: it quits at once and
// leaves why where the window reads it, and the window, started as that user under an X server
// of its own with the built bundle and the real agent, never shows protection on and says why
// after Start. A usable lock folder still gives protection. Everything the user does runs in a
// child process as a throw-away account; the screen is read as a screen reader reads it and
// kept in build/test-artefacts/lock-folder.
#include "AgentProcess.h"
#include "ChildProcess.h"
#include "ScreenReader.h"

#include "model/TrovemarkAgent.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

using namespace agenttest;
using namespace programtest;
using namespace testsupport;

namespace {

const std::string kArtefacts = TM_BINARY_DIR "/test-artefacts/lock-folder";
const std::string kOn = "Trash Protection: On", kOff = "Trash Protection: Off",
                  kCannotStart = "Trash Protection: Cannot Start";

// The lock folder as the account finds it.
struct LockFolder {
    const char *what;
    bool others;  // another account (root) owns it
    mode_t mode;
    const char *picture;
};
const LockFolder kUsable{"usable", false, 0700, "usable.png"};
const LockFolder kUnusable[] = {
    {"another account's", true, 0755, "another-accounts.png"},
    {"writable by others", false, 0777, "writable-by-others.png"},
};

// An account of the test's own with its home protected, its lock folder as given, and a session
// bus that the test may use too.
struct Account {
    explicit Account(const LockFolder &lock) : account(Home()) {
        Give(folder.Path(), 0, 0755);  // the way to the home
        for (const std::string &path : {Home() + "/.local", Home() + "/.local/state", LockPath(), Runtime()}) {
            MakeDirs(path);
            Give(path, account.Uid(), 0700);
        }
        Give(LockPath(), lock.others ? 0 : account.Uid(), lock.mode);
        const std::string settings = Home() + "/.TrovemarkSettings.plist";
        WriteFile(settings, SettingsXML({}));
        Give(settings, account.Uid(), 0600);
        bus.OpenToAllUsers();
    }

    std::string Home() const { return folder / "home"; }
    std::string LockPath() const { return Home() + "/.local/state/trovemark"; }
    std::string Runtime() const { return Home() + "/runtime"; }
    AgentProcess::User User() const { return {account.Uid(), Home()}; }
    // Why the agent could not start, as the window reads it.
    std::string WhyItCannotStart() const {
        return AsUser([] { return Report{{"why", model::TrovemarkAgent::WhyItCannotStart().toStdString()}}; })["why"];
    }
    // Whether the agent's preferences still hold the reason it left: the window, which walks to
    // the folder again, shows none once the folder is mended, before an agent takes it away.
    bool ReasonLeft() const {
        return ReadFile(Home() + "/.config/com.quorvex.TrovemarkAgent.plist").find("cannotstart") != std::string::npos;
    }

    // Runs the body in a child as the account, in its home and runtime folder.
    Report AsUser(const std::function<Report()> &body) const {
        return RunInChild([&] {
            BecomeUser(account.Uid(), account.Gid());
            for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
                unsetenv(variable);
            setenv("HOME", Home().c_str(), 1);
            setenv("XDG_RUNTIME_DIR", Runtime().c_str(), 1);
            return body();
        });
    }

    static void Give(const std::string &path, uid_t uid, mode_t mode) {
        Require(chown(path.c_str(), uid, uid) == 0 && chmod(path.c_str(), mode) == 0, "giving " + path);
    }

    TempDir folder{"trovemark-lock"};
    ThrowAwayAccount account;
    PrivateBus bus;
};

class LockFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = ThrowAwayAccount::WhyNot(); !why.empty()) GTEST_SKIP() << why;
    }
};

// The agent started with a lock folder it cannot use quits at once, failing, and leaves the
// reason; once the folder is the user's alone, the usual start clears it and keeps running.
TEST_F(LockFolderTest, TheAgentQuitsAndLeavesWhyWhereTheWindowReadsIt) {
    for (const LockFolder &lock : kUnusable) {
        Account user(lock);
        AgentProcess refused(user.bus.Address(), AgentProcess::Display::None, user.User());
        EXPECT_EQ(refused.WaitForExit(), EXIT_FAILURE) << lock.what << ": it stays while it protects nothing";
        EXPECT_EQ(user.WhyItCannotStart(), user.LockPath() + " must be yours alone") << lock.what;

        Account::Give(user.LockPath(), user.account.Uid(), 0700);
        AgentProcess agent(user.bus.Address(), AgentProcess::Display::None, user.User());
        EXPECT_TRUE(user.WhyItCannotStart().empty()) << lock.what << ": the mended folder is walked again";
        EXPECT_TRUE(WaitUntil([&] { return !user.ReasonLeft(); })) << lock.what << ": the reason stays";
        EXPECT_TRUE(agent.IsRunning()) << lock.what;
        agent.Signal(SIGTERM);
        EXPECT_EQ(agent.WaitForExit(), EXIT_SUCCESS) << lock.what;
    }
}

// What the window showed, from its start to Start and what followed it.
Report WorkTheWindow(const Account &user, const LockFolder &lock) {
    return user.AsUser([&] {
        TurnOffUpdateCheck(user.Home());
        setenv("DBUS_SESSION_BUS_ADDRESS", user.bus.Address().c_str(), 1);
        VirtualDisplay display{1024, 768};
        XApplication screen(display.Name(), "LockFolderTest");
        AccessibilityBus accessibility(user.bus.Address(), user.Runtime());
        const auto program = LaunchProgram(display.Name(), user.bus.Address(),
                                           {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "XDG_RUNTIME_DIR=" + user.Runtime()});
        const std::string pictures = user.Home() + "/pictures";  // the artefacts folder is not the user's
        Report report;
        const auto lines = [] { return "\n" + ScreenReader({"names"}).output; };
        const auto shows = [](const std::string &names, const std::string &line) {
            return names.find("\n" + line + "\n") != std::string::npos;
        };
        std::string names;
        if (!WaitUntil([&] { return shows(names = lines(), kOff); }, std::chrono::seconds(30))) {
            KeepScreen(pictures, std::string("not-opened-") + lock.picture);
            return Report{{"error", "no Off status at launch:" + names}};
        }
        const QRect start = PlaceOf("Start");
        Xdotool({"mousemove", std::to_string(start.center().x()), std::to_string(start.center().y()), "click", "1"});
        // Followed as it turns: a window that showed On for a moment has passed for a protector.
        bool seenOn = false;
        WaitUntil(
            [&] {
                names = lines();
                seenOn = seenOn || shows(names, kOn);
                return shows(names, kOn) || shows(names, kCannotStart);
            },
            std::chrono::seconds(20), std::chrono::milliseconds(0));
        if (const auto kept = KeepScreen(pictures, lock.picture); !kept) report["picture"] = kept.message();
        report["seen on"] = seenOn ? "yes" : "no";
        report["status"] = shows(names, kOn) ? kOn : shows(names, kCannotStart) ? kCannotStart : "neither:" + names;
        report["says"] = shows(names, "~/.local/state/trovemark must be yours alone.") ? "the reason" : names;
        // The agent the window started ends with protection turned off.
        if (shows(names, kOn)) {
            ScreenReader({"choose", "Options...", "Turn Off Trash Protection"});
            WaitUntil([&] { return shows(lines(), kOff); }, std::chrono::seconds(15));
        }
        program->Signal(SIGTERM);
        program->WaitForExit();
        return report;
    });
}

// Kept with the test's artefacts.
void KeepPictures(const Account &user) {
    std::filesystem::create_directories(kArtefacts);
    std::error_code ignored;
    for (const auto &picture : std::filesystem::directory_iterator(user.Home() + "/pictures", ignored))
        std::filesystem::copy_file(picture.path(), kArtefacts + "/" + picture.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing, ignored);
}

TEST_F(LockFolderTest, TheWindowNeverShowsOnAndSaysWhyAfterStart) {
    for (const LockFolder &lock : kUnusable) {
        const Account user(lock);
        const Report report = WorkTheWindow(user, lock);
        KeepPictures(user);
        ASSERT_FALSE(report.contains("error")) << lock.what << ": " << report.at("error");
        EXPECT_EQ(report.at("seen on"), "no") << lock.what;
        EXPECT_EQ(report.at("status"), kCannotStart) << lock.what;
        EXPECT_EQ(report.at("says"), "the reason") << lock.what;
        EXPECT_FALSE(report.contains("picture")) << lock.what << ": " << report.at("picture");
    }
}

TEST_F(LockFolderTest, AUsableLockFolderStillShowsOnAfterStart) {
    const Account user(kUsable);
    const Report report = WorkTheWindow(user, kUsable);
    KeepPictures(user);
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("status"), kOn);
    EXPECT_FALSE(report.contains("picture")) << report.at("picture");
}

}  // namespace
