// The coordinator with real monitors on a temporary HOME's Trash, trash-cli as the user, and
// a private bus on which the main application runs or not.
#include "AgentClock.h"
#include "AgentEvents.h"
#include "AgentTestSupport.h"
#include "BusSupport.h"
#include "ChildProcess.h"
#include "TrashManager.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include <cstdio>

using namespace agenttest;
using namespace testsupport;

namespace {

// Every "TrashManagerChanged" of the coordinator, with its busy state when delivered.
class ChangeLog {
public:
    ChangeLog() {
        CFNotificationCenterAddObserver(CFNotificationCenterGetLocalCenter(), this, Callback, nullptr,
                                        TrashManager::GetShared().Object(),
                                        CFNotificationSuspensionBehaviorDeliverImmediately);
    }
    ~ChangeLog() { CFNotificationCenterRemoveEveryObserver(CFNotificationCenterGetLocalCenter(), this); }

    // Pumps until a delivery finds the coordinator idle: what the agent answers with "redy".
    bool WaitForReady(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return PumpUntil([&] { return !busy.empty() && !busy.back(); }, timeout);
    }

    std::vector<bool> busy;

private:
    static void Callback(CFNotificationCenterRef, void *observer, CFNotificationName, const void *, CFDictionaryRef) {
        static_cast<ChangeLog *>(observer)->busy.push_back(TrashManager::GetShared().IsBusy());
    }
};

class TrashManagerTest : public ::testing::Test {
protected:
    void SetUp() override { manager.SetTimings({30.0, {20ms}}); }
    void TearDown() override { manager.Stop(); }

    // Trashes a new file with trash-cli and waits until "Trashed" holds `entries` entries.
    bool TrashAndWaitForPreservation(const std::string &name, size_t entries) {
        WriteFile(home.Work(name), name);
        RunOk({"trash-put", home.Work(name)});
        return PumpUntil([&] { return Entries(home.Trashed()).size() == entries; });
    }

    const PrivateBus &bus = SessionBus();
    AgentHome home;
    TrashManager &manager = TrashManager::GetShared();
    ChangeLog changes;
};

TEST_F(TrashManagerTest, AScanWithNoProtectedPlaceIsReadyRightAfterItsHandler) {
    manager.Start();
    manager.Refresh(false);
    EXPECT_FALSE(manager.IsBusy());
    EXPECT_TRUE(changes.busy.empty()) << "delivered on a later pass, not inside the request";
    EXPECT_TRUE(changes.WaitForReady());
    EXPECT_EQ(changes.busy, std::vector<bool>{false});
}

TEST_F(TrashManagerTest, AScanIsReadyOnceTheChecksItStartedHaveEnded) {
    home.WriteSettings();
    manager.Start();
    ASSERT_TRUE(TrashAndWaitForPreservation("file", 1));
    // The check that the trashing started has ended: none that looked before the emptying runs
    // on. Each wait counts only what is delivered after its request.
    changes.busy.clear();
    manager.Refresh(false);
    ASSERT_TRUE(changes.WaitForReady());
    RunOk({"trash-empty"});
    changes.busy.clear();
    manager.Refresh(false);
    EXPECT_TRUE(changes.WaitForReady());
    EXPECT_EQ(Entries(home.Deleted()).size(), 1u) << "the scan's check has moved the emptied item";
}

TEST_F(TrashManagerTest, AScanThatBringsANewMonitorIsReadyOnceItHasStarted) {
    manager.Start();
    home.WriteSettings();
    // An entry cut short before it kept anything: the new monitor's population removes it.
    const std::string halfMade = home.Trashed() + "/00000000-0000-0000-0000-000000000001";
    MakeDirs(halfMade);
    manager.Refresh(false);  // the new monitor starts by reading its items folder
    EXPECT_TRUE(changes.WaitForReady(std::chrono::seconds(10)));
    EXPECT_FALSE(Exists(halfMade)) << "ready only once the population has ended";
}

TEST_F(TrashManagerTest, ProtectionFollowsTheSettingsFileAtEachRefresh) {
    home.WriteSettings();
    manager.Start();
    ASSERT_TRUE(TrashAndWaitForPreservation("first", 1));

    home.WriteSettings({.enabled = false});
    manager.Refresh(true);
    WriteFile(home.Work("second"), "second");
    RunOk({"trash-put", home.Work("second")});
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(Entries(home.Trashed()).size(), 1u) << "no monitor while protection is off";

    home.WriteSettings();
    manager.Refresh(true);
    EXPECT_TRUE(PumpUntil([&] { return Entries(home.Trashed()).size() == 2; })) << "a new monitor preserves it";
}

// The refresh timer counts monotonic time: with the agent's clock set back an hour, it still
// fires after its interval.
class TrashManagerTimer : public TrashManagerTest, public ::testing::WithParamInterface<double> {
protected:
    void TearDown() override {
        TrashManagerTest::TearDown();
        AgentClock::SetOffsetForTesting(0);
    }
};

TEST_P(TrashManagerTimer, TheTimerRefreshesWhateverTheClockReads) {
    manager.SetTimings({0.2, {20ms}});
    manager.Start();
    AgentClock::SetOffsetForTesting(GetParam());
    home.WriteSettings();  // no refresh asked for: the timer's brings the monitor
    ASSERT_TRUE(TrashAndWaitForPreservation("first", 1));

    testsupport::Run({"rm", "-rf", home.TrashFiles()});  // the monitor's Trash goes away and comes back
    WriteFile(home.Work("second"), "second");
    RunOk({"trash-put", home.Work("second")});
    // "first" went with the folder, so its entry may move to "Deleted" meanwhile.
    EXPECT_TRUE(PumpUntil([&] { return RecordedNames(home.Trashed()).count("second") == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Clock, TrashManagerTimer, ::testing::Values(0.0, -3600.0),
                         [](const auto &info) { return info.param == 0 ? "right" : "set_back_an_hour"; });

// A monitor that failed is replaced at once, not at the next timer refresh; a place that
// keeps failing is tried again and again until it works.
TEST_F(TrashManagerTest, AFailedMonitorIsReplacedAtOnce) {
    manager.SetTimings({30.0, {20ms}, 0.1});
    home.WriteSettings();
    manager.Start();
    ASSERT_TRUE(TrashAndWaitForPreservation("first", 1));

    // No Trash can be made while a file stands in its place: the monitor fails. The file takes
    // the Trash's place in one step, before the monitor could make the Trash again.
    const std::string trash = home.Home() + "/.local/share/Trash";
    const std::string blocker = home.Home() + "/blocker";
    WriteFile(blocker, "in the way");
    ASSERT_EQ(renameat2(AT_FDCWD, blocker.c_str(), AT_FDCWD, trash.c_str(), RENAME_EXCHANGE), 0);
    testsupport::Run({"rm", "-rf", blocker});  // the old Trash, watched no more
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    ASSERT_EQ(remove(trash.c_str()), 0);
    WriteFile(home.Work("second"), "second");
    RunOk({"trash-put", home.Work("second")});
    EXPECT_TRUE(PumpUntil([&] { return RecordedNames(home.Trashed()).count("second") == 1; }, std::chrono::seconds(10)))
        << "no new monitor";
}

// How many events the inotify descriptor holds now; they are read.
int TakeEvents(int inotify) {
    alignas(inotify_event) char buffer[4096];
    int count = 0;
    for (ssize_t n; (n = read(inotify, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(buffer + at)->len)
            ++count;
    return count;
}

// A lock folder that cannot be had (its group can write it: someone may have been inside) keeps
// protection from starting. The agent says why once, and tries again at each refresh and after
// each failure, at a wait that doubles with each try (here tried at once, then 0.1, 0.2, 0.4,
// 0.8 and 1.6 s on: five tries in 3 s, where the first wait alone would bring thirty), not at
// the pace of replacing a monitor that failed while working; once mended, protection starts at
// the next try, without waiting for the timer's refresh.
TEST_F(TrashManagerTest, ProtectionThatCannotStartIsSaidOnceAndTriedAgainAfterWaitsThatGrow) {
    const std::string lockFolder = home.Home() + "/.local/state/trovemark";
    MakeDirs(lockFolder);
    ASSERT_EQ(chmod(lockFolder.c_str(), 0775), 0);
    const int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(inotify, lockFolder.c_str(), IN_OPEN), 0) << "each try opens the folder";
    manager.SetTimings({30.0, {20ms}, 0.05, 1.0, 0.1});
    home.WriteSettings();
    testing::internal::CaptureStderr();
    manager.Start();
    // A window in which replacing the monitor at every failure would try some sixty times.
    // The events are read as they come: the kernel counts one open twice in a row as one.
    int triesAtStart = 0;
    PumpUntil([&] { return (triesAtStart += TakeEvents(inotify)) < 0; }, std::chrono::seconds(3));
    int triesAtRefresh = 0;
    manager.Refresh(true);
    PumpUntil([&] { return (triesAtRefresh += TakeEvents(inotify)) > 0; });
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_GE(triesAtStart, 3) << "not tried again";
    EXPECT_LE(triesAtStart, 6) << "tried again without waiting longer";
    EXPECT_EQ(triesAtRefresh, 1);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("protection cannot start: " + lockFolder + " must be yours alone"),
              std::string::npos)
        << said;
    close(inotify);

    ASSERT_EQ(chmod(lockFolder.c_str(), 0700), 0);
    EXPECT_TRUE(TrashAndWaitForPreservation("kept", 1)) << "protection did not start once the folder was mended";
}

TEST_F(TrashManagerTest, DeletedItemsExpireOnlyWhileTheMainApplicationIsNotRunning) {
    home.WriteSettings({.largeSeconds = 0, .defaultSeconds = 0});
    manager.Start();
    ASSERT_TRUE(TrashAndWaitForPreservation("file", 1));
    RunOk({"trash-empty"});
    ASSERT_TRUE(PumpUntil([&] { return Entries(home.Deleted()).size() == 1; }));

    {
        EventRecorder application(bus.Address(), kMainApplication, {});
        ASSERT_TRUE(manager.IsTrovemarkOpen());
        manager.Refresh(false);
        ASSERT_TRUE(changes.WaitForReady());
        EXPECT_EQ(Entries(home.Deleted()).size(), 1u) << "kept while the application runs";
    }
    ASSERT_TRUE(PumpUntil([&] { return !manager.IsTrovemarkOpen(); }));
    changes.busy.clear();
    manager.Refresh(false);
    ASSERT_TRUE(changes.WaitForReady());
    EXPECT_TRUE(Entries(home.Deleted()).empty()) << "expired once it no longer runs";
}

TEST_F(TrashManagerTest, StoppingDuringAScanLeavesNoMonitorAndStartsAgain) {
    home.WriteSettings();
    manager.Start();
    ASSERT_TRUE(TrashAndWaitForPreservation("first", 1));
    manager.Refresh(false);
    manager.Stop();  // the check being stopped still signals its source as it ends
    changes.busy.clear();
    WriteFile(home.Work("second"), "second");
    RunOk({"trash-put", home.Work("second")});
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(Entries(home.Trashed()).size(), 1u) << "stopped: nothing watches the Trash";

    manager.Start();
    EXPECT_TRUE(PumpUntil([&] { return Entries(home.Trashed()).size() == 2; }));
    manager.Start();  // a second start changes nothing
    manager.Refresh(false);
    EXPECT_TRUE(changes.WaitForReady());
}

// A protected stick plugged in, pulled out and plugged in again while the coordinator runs, in
// a mount namespace of this test's own. The timer's refresh is left far off: only the mount
// table's changes can bring the stick's monitor.
class TrashManagerStick : public TrashManagerTest {
protected:
    static void SetUpTestSuite() {
        if (!isolated)
            isolated = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }

    // The stick's file system: ext4 through the kernel, or one served through FUSE.
    virtual std::optional<FuseKind> Kind() const = 0;

    void SetUp() override {
        if (!isolated) GTEST_SKIP() << "needs root, for a mount namespace of its own";
        if (const std::string why = Kind() ? WhyNoFuseMounts() : WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
        manager.SetTimings({600.0, {20ms}, 1.0, 1.0});
        RunOk({"truncate", "-s", "128M", image});
        RunOk(Kind() ? FuseFormatCommand(*Kind(), image)
                     : std::vector<std::string>{"mkfs.ext4", "-q", "-F", "-m", "0", image});
        device.emplace(image);
    }

    void TearDown() override {
        TrashManagerTest::TearDown();
        while (!mounted.empty()) Pull(mounted.front());  // Pull takes the folder out of the list
        device.reset();
    }

    // Mounts the stick at the folder (made when missing), as the desktop does.
    void Plug(const std::string &folder) {
        MakeDirs(folder);
        if (Kind())
            testsupport::MountThroughFuse(FuseMountCommand(*Kind(), *device, folder));
        else
            RunOk({"mount", *device, folder});
        mounted.push_back(folder);
        if (const std::optional<pid_t> server = Kind() ? ServerOf(folder) : std::nullopt) servers[folder] = *server;
    }

    // Pulls the stick out: its FUSE server goes first, at once, then its paths.
    void Pull(const std::string &folder) {
        if (const auto server = servers.find(folder); server != servers.end()) {
            kill(server->second, SIGKILL);
            servers.erase(server);
        }
        testsupport::Run({"umount", "-l", folder});
        std::erase(mounted, folder);
    }

    // The FUSE server serving the folder: the process whose command names it.
    static std::optional<pid_t> ServerOf(const std::string &folder) {
        DIR *proc = opendir("/proc");
        std::optional<pid_t> server;
        while (const dirent *entry = proc && !server ? readdir(proc) : nullptr) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            std::string command = pid > 0 ? ReadFile("/proc/" + std::string(entry->d_name) + "/cmdline") : "";
            std::replace(command.begin(), command.end(), '\0', '\n');
            if (command.find("\n" + folder + "\n") != std::string::npos) server = pid;
        }
        if (proc) closedir(proc);
        return server;
    }

    // Protects the stick and puts what the test trashes on it, as if done on another computer.
    void Prepare(const std::function<void(const std::string &root)> &make) {
        Plug(scratch / "prepare");
        ProtectVolume(scratch / "prepare");
        make(scratch / "prepare");
        RunOk({"umount", scratch / "prepare"});
        std::erase(mounted, scratch / "prepare");
        servers.erase(scratch / "prepare");
    }

    static std::string Items(const std::string &root) { return root + "/.Trovemark/" + std::to_string(getuid()); }
    // Empties the stick's Trash alone (the trash-cli here empties every Trash). A FUSE server
    // keeps a removed file that is still open (being copied) as a hidden one in its folder until
    // it is closed: a folder left so is removed at a later try.
    static void Empty(const std::string &root) {
        const std::string trash = root + "/.Trash-" + std::to_string(getuid());
        const std::vector<std::string> empty = {"find", trash + "/files", trash + "/info", "-mindepth", "1", "-delete"};
        EXPECT_TRUE(WaitUntil([&] { return testsupport::Run(empty).status == 0; }, 5s, 50ms));
    }
    static void Pause(std::chrono::milliseconds time) { PumpUntil([] { return false; }, time); }
    // How many files the folder holds under their own names (a copy's temporary is hidden).
    static int KeptFiles(const std::string &folder) {
        int count = 0;
        DIR *dir = opendir(folder.c_str());
        while (const dirent *entry = dir ? readdir(dir) : nullptr) count += entry->d_name[0] != '.';
        if (dir) closedir(dir);
        return count;
    }

    static inline bool isolated = false;
    TempDir scratch{"trovemark-stick"};
    const std::string image = scratch / "stick.img";
    std::optional<testsupport::LoopDevice> device;
    std::vector<std::string> mounted;
    std::map<std::string, pid_t> servers;  // of the folders mounted through FUSE
};

class TrashManagerStickPlugged : public TrashManagerStick, public ::testing::WithParamInterface<std::optional<FuseKind>> {
protected:
    std::optional<FuseKind> Kind() const override { return GetParam(); }
};

// People free space on a stick by trashing and emptying at once: what is trashed a moment after
// the stick is plugged in is kept.
TEST_P(TrashManagerStickPlugged, IsProtectedFromAboutItsMountOn) {
    Prepare([](const std::string &root) { WriteFile(root + "/letter", "on the stick"); });
    manager.Start();
    const std::string stick = scratch / "STICK";
    Plug(stick);
    Pause(3s);
    RunOk({"trash-put", stick + "/letter"});
    Pause(2s);
    Empty(stick);
    const std::map<std::string, int> letter = {{"letter", 1}};
    EXPECT_TRUE(PumpUntil([&] { return RecordedNames(Items(stick) + "/Deleted") == letter; }, 10s))
        << "not kept; kept: " << testsupport::Run({"find", Items(stick)}).output;
}

INSTANTIATE_TEST_SUITE_P(Sticks, TrashManagerStickPlugged,
                         ::testing::Values(std::nullopt, std::optional<FuseKind>(FuseKind::ExFat)),
                         [](const auto &info) { return info.param ? "exfat" : "ext4"; });

// An exFAT stick: no hard links, every file is kept by a copy.
class TrashManagerStickPulled : public TrashManagerStick {
protected:
    std::optional<FuseKind> Kind() const override { return FuseKind::ExFat; }
};

// A folder being copied to the stick's items folder when the stick is pulled out (its FUSE
// server gone) and plugged in again elsewhere 3 s later: the copy resumes in its own entry, and
// once the Trash is emptied, the entry reaches "Deleted" with every file.
TEST_F(TrashManagerStickPulled, DuringACopyTheCopyResumesInItsEntryWhichReachesDeleted) {
    constexpr int kFiles = 20;
    const std::string bytes(2 << 20, 'p');
    const auto photo = [](int file) { return "/photo" + std::to_string(file); };
    Prepare([&](const std::string &root) {
        for (int file = 0; file < kFiles; ++file) WriteItem(root + "/work/album" + photo(file), bytes);
    });
    manager.Start();
    const std::string stick = scratch / "STICK", again = scratch / "STICK1";
    Plug(stick);
    const std::string trashed = Items(stick) + "/Trashed";
    ASSERT_TRUE(PumpUntil([&] { return Exists(trashed); })) << "no monitor";
    RunOk({"trash-put", stick + "/work/album"});
    std::string entry;
    // Caught as the first files are kept; the monitor's thread copies without the main loop.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<std::string> entries = Entries(trashed);
            entry = entries.empty() ? "" : entries[0];
            return !entry.empty() && KeptFiles(trashed + "/" + entry + "/album") > 0;
        },
        20s, 1ms));
    Pull(stick);
    Pause(3s);
    Plug(again);
    EXPECT_FALSE(Exists(RecordOf(Items(again) + "/Trashed", entry))) << "the copy had ended: nothing was cut short";
    const std::string resumed = Items(again) + "/Trashed/" + entry;
    ASSERT_TRUE(PumpUntil(
        [&] { return Exists(RecordOf(Items(again) + "/Trashed", entry)) && KeptFiles(resumed + "/album") == kFiles; },
        60s))
        << "not resumed in its own entry: " << testsupport::Run({"find", Items(again)}).output;
    Empty(again);
    const std::string deleted = Items(again) + "/Deleted";
    ASSERT_TRUE(PumpUntil(
        [&] { return Entries(Items(again) + "/Trashed").empty() && Exists(RecordOf(deleted, entry)); }, 20s))
        << testsupport::Run({"find", Items(again)}).output;
    int whole = 0;
    for (int file = 0; file < kFiles; ++file) whole += ReadFile(deleted + "/" + entry + "/album" + photo(file)) == bytes;
    EXPECT_EQ(whole, kFiles) << "files kept in part";
    EXPECT_EQ(testsupport::Run({"find", deleted + "/" + entry + "/album", "-name", ".*"}).output, "") << "temporaries kept";
    // Emptied while a scan looked at it (some photos deleted, the folder not yet), the album may
    // be kept a second time in part, which costs no kept byte; never twice whole.
    for (const std::string &other : Entries(deleted)) {
        if (other != entry) {
            EXPECT_LT(KeptFiles(deleted + "/" + other + "/album"), kFiles) << "kept twice whole";
        }
    }
}

// An ext4 stick whose items folder is not the user's: its monitor cannot start.
class TrashManagerRefusedStick : public TrashManagerStick {
protected:
    std::optional<FuseKind> Kind() const override { return std::nullopt; }
};

// Plugged in beside a protected home Trash, the refused stick is tried again alone: the home
// Trash is checked at the refresh that the mount brings, and not at each try of the stick.
TEST_F(TrashManagerRefusedStick, IsTriedAgainAloneWithoutCheckingTheHomeTrash) {
    Prepare([](const std::string &root) {
        MakeDirs(Items(root));
        RunOk({"chown", "65534:65534", Items(root)});
    });
    manager.SetTimings({600.0, {20ms}, 1.0, 0.1, 0.05});
    home.WriteSettings();
    MakeDirs(home.Deleted());
    manager.Start();
    ASSERT_TRUE(TrashAndWaitForPreservation("file", 1)) << "the home Trash is not protected";
    // A check with expiry (a refresh's, while the main application does not run) lists "Deleted".
    const int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(inotify, home.Deleted().c_str(), IN_OPEN), 0);
    Plug(scratch / "STICK");
    int checks = 0;
    PumpUntil([&] { return (checks += TakeEvents(inotify)) < 0; }, 3s);
    close(inotify);
    EXPECT_GE(checks, 1) << "no refresh for the mount";
    EXPECT_LE(checks, 2) << "the home Trash is checked at the stick's tries";
}

}  // namespace
