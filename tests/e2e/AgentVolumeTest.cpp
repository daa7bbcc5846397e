// The agent protecting a volume mounted while it runs: a real ext4 image, loop-mounted in a
// mount namespace of this test's own (the test and its children see it, nobody else does);
// and two accounts, each with its own agent, protecting one volume.
#include "AgentEvents.h"
#include "AgentAccount.h"
#include "AgentProcess.h"
#include "AgentTestSupport.h"
#include "BusSupport.h"
#include "ChildProcess.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace agenttest;
using namespace testsupport;

namespace {

class AgentVolumeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        isolated = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }

    void SetUp() override {
        if (!isolated) GTEST_SKIP() << "needs root, for a mount namespace of its own";
        application.emplace(bus.Address(), kMainApplication, std::vector<EventCode>{kHello, kReady, kGoodbye});
        MakeDirs(volume);
        RunOk({"truncate", "-s", "32M", image});
        RunOk({"mkfs.ext4", "-q", "-F", image});
    }

    void TearDown() override {
        if (!mountedAt.empty()) testsupport::Run({"umount", "-l", mountedAt});
        for (const std::string &folder : alsoMounted) testsupport::Run({"umount", "-l", folder});
    }

    void Mount(const std::string &at = {}) {
        mountedAt = at.empty() ? volume : at;
        MakeDirs(mountedAt);
        RunOk({"mount", "-o", "loop", image, mountedAt});
    }

    // The volume's settings file of this user, as the main application writes it.
    void ProtectVolume(const std::string &root) {
        const std::string shared = root + "/.Trovemark";
        mkdir(shared.c_str(), 01777);
        chmod(shared.c_str(), 01777);
        WriteFile(shared + "/" + std::to_string(getuid()) + ".plist", SettingsXML({}));
    }
    void ProtectVolume() { ProtectVolume(volume); }

    static std::string Items(const std::string &root) { return root + "/.Trovemark/" + std::to_string(getuid()); }
    std::string Items() const { return Items(volume); }

    static inline bool isolated = false;
    TempDir scratch{"trovemark-volume"};
    const std::string image = scratch / "volume.img";
    const std::string volume = scratch / "Volume";
    std::string mountedAt;  // where the volume is mounted now, or empty
    std::vector<std::string> alsoMounted;  // further mount points, unmounted at the end
    PrivateBus bus;
    AgentHome home;
    std::optional<EventRecorder> application;  // the main application, once the case can run
};

TEST_F(AgentVolumeTest, AVolumeMountedWhileTheAgentRunsIsProtectedFromTheNextRefresh) {
    home.WriteSettings();
    AgentProcess agent(bus.Address());
    ASSERT_TRUE(application->WaitFor(kHello));

    Mount();
    ProtectVolume();
    ASSERT_TRUE(application->Bus().Send(kAgent, "scan", "scan"));  // the refresh that finds the volume
    ASSERT_TRUE(application->WaitFor(kReady)) << "the scan that starts the volume's monitor ends";

    WriteFile(volume + "/report.txt", "on the volume");
    RunOk({"trash-put", volume + "/report.txt"});
    const std::string trashed = volume + "/.Trash-" + std::to_string(getuid()) + "/files/report.txt";
    ASSERT_TRUE(Exists(trashed)) << "trash-cli used the volume's own Trash";
    std::string entry;
    EXPECT_TRUE(PumpUntil(
        [&] {
            for (const std::string &e : Entries(Items() + "/Trashed"))
                if (SameFile(Items() + "/Trashed/" + e + "/report.txt", trashed)) entry = e;
            return !entry.empty();
        },
        std::chrono::seconds(20)))
        << "the volume's Trash is not protected";

    agent.Signal(SIGTERM);
    EXPECT_TRUE(application->WaitFor(kGoodbye));
    EXPECT_EQ(agent.WaitForExit(), 0);
}

// A protected volume ejected while the agent runs (a plain unmount, which a file kept open on
// it would make fail as busy) and mounted again at another place: what was preserved is known
// there as still in the Trash, and every item is kept once.
TEST_F(AgentVolumeTest, AProtectedVolumeEjectsWhileTheAgentRunsAndIsKnownAgainElsewhere) {
    home.WriteSettings();
    Mount();
    ProtectVolume();
    WriteFile(volume + "/report.txt", "report");
    RunOk({"trash-put", volume + "/report.txt"});
    AgentProcess agent(bus.Address());
    ASSERT_TRUE(application->WaitFor(kHello));
    const std::map<std::string, int> one = {{"report.txt", 1}};
    ASSERT_TRUE(PumpUntil([&] { return RecordedNames(Items() + "/Trashed") == one; }, std::chrono::seconds(20)));

    // Tried again for a while, in case it falls in the moment of a scan.
    testsupport::CommandResult eject;
    WaitUntil([&] { return (eject = testsupport::Run({"umount", volume})).status == 0; }, std::chrono::seconds(5),
              std::chrono::milliseconds(50));
    ASSERT_EQ(eject.status, 0) << "the agent keeps the volume busy: " << eject.output;
    mountedAt.clear();
    const std::string elsewhere = scratch / "Volume 1";
    Mount(elsewhere);
    ASSERT_TRUE(application->Bus().Send(kAgent, "scan", "scan"));  // the refresh that finds it there
    ASSERT_TRUE(application->WaitFor(kReady));
    const std::string items = elsewhere + "/.Trovemark/" + std::to_string(getuid());
    WriteFile(elsewhere + "/later.txt", "later");
    RunOk({"trash-put", elsewhere + "/later.txt"});
    const std::map<std::string, int> both = {{"later.txt", 1}, {"report.txt", 1}};
    EXPECT_TRUE(PumpUntil([&] { return RecordedNames(items + "/Trashed") == both; }, std::chrono::seconds(20)));
    ASSERT_TRUE(application->Bus().Send(kAgent, "scan", "scan"));  // a check of what is in the Trash
    ASSERT_TRUE(application->WaitFor(kReady, 2));
    EXPECT_EQ(Entries(items + "/Deleted"), std::vector<std::string>{}) << "items still in the Trash taken for emptied";

    RunOk({"trash-empty"});
    EXPECT_TRUE(PumpUntil(
        [&] { return Entries(items + "/Trashed").empty() && RecordedNames(items + "/Deleted") == both; },
        std::chrono::seconds(20)));
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.WaitForExit(), 0);
}

// A btrfs file system mounted by subvolume, as distributions lay out their disks: each
// subvolume mounted on its own is a volume, and what trash-put puts in its own Trash is
// preserved in its own items folder; a bind mount of a folder inside one is no volume. (gio
// refuses to trash on a mount whose root is not the file system's top.)
TEST_F(AgentVolumeTest, EachBtrfsSubvolumeMountedOnItsOwnIsProtectedInItsOwnItemsFolder) {
    if (const std::string why = WhyNoBtrfs(); !why.empty()) GTEST_SKIP() << why;
    home.WriteSettings();
    const std::string top = scratch / "btrfs", data = scratch / "Data", photos = scratch / "Photos",
                      bind = scratch / "Documents";
    alsoMounted = {top};
    const std::string device = MountBtrfs(scratch / "btrfs.img", top, {"@data", "@photos"});
    for (const auto &[folder, subvolume] : {std::pair{data, "@data"}, std::pair{photos, "@photos"}}) {
        MakeDirs(folder);
        RunOk({"mount", "-o", std::string("subvol=") + subvolume, device, folder});
        alsoMounted.push_back(folder);
        ProtectVolume(folder);
    }
    RunOk({"umount", top});  // only the subvolumes stay mounted
    MakeDirs(data + "/docs");
    MakeDirs(bind);
    RunOk({"mount", "--bind", data + "/docs", bind});
    alsoMounted.push_back(bind);

    const std::string trash = "/.Trash-" + std::to_string(getuid()) + "/files/";
    WriteFile(bind + "/report.txt", "report");
    RunOk({"trash-put", data + "/docs/report.txt"});
    WriteFile(photos + "/photo.jpg", "photo");
    RunOk({"trash-put", photos + "/photo.jpg"});
    const std::map<std::string, std::string> trashed = {{data, data + trash + "report.txt"},
                                                       {photos, photos + trash + "photo.jpg"}};
    for (const auto &[folder, item] : trashed) ASSERT_TRUE(Exists(item)) << "the subvolume's own Trash";

    // Its first scan of each volume's Trash preserves what is there.
    AgentProcess agent(bus.Address());
    ASSERT_TRUE(application->WaitFor(kHello));
    for (const auto &[folder, item] : trashed) {
        const std::string name = item.substr(item.rfind('/') + 1);
        EXPECT_TRUE(PumpUntil(
            [&, &item = item, &folder = folder] {
                for (const std::string &e : Entries(Items(folder) + "/Trashed"))
                    if (SameFile(Items(folder) + "/Trashed/" + e + "/" + name, item)) return true;
                return false;
            },
            std::chrono::seconds(20)))
            << folder << " is not protected";
    }
    EXPECT_FALSE(Exists(bind + "/.Trovemark")) << "the bind mount taken for a volume";
    EXPECT_FALSE(Exists(bind + "/.Trash-" + std::to_string(getuid())));
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.WaitForExit(), 0);
}

// An exFAT stick served through FUSE whose server stops answering, as a failing stick's or a
// network share's whose server went away does, with the agent started before the hang or while
// it lasts. The home Trash stays protected, an ext4 stick plugged meanwhile is protected from its
// mount on, and the stick answering again is protected again, with nothing trashed on it just
// before the hang lost. Hung once more, with threads of the agent waiting on it in the kernel,
// the stick does not keep the agent from ending on SIGTERM.
class HungVolumeTest : public AgentVolumeTest, public ::testing::WithParamInterface<bool> {
protected:
    // Without FUSE the case skips before the fixture starts the bus; without root, as every case.
    void SetUp() override {
        if (const std::string why = isolated ? testsupport::WhyNoFuseMounts() : ""; !why.empty()) GTEST_SKIP() << why;
        AgentVolumeTest::SetUp();
    }

    static bool StartedWhileHung() { return GetParam(); }

    // An item made at the volume's top and trashed there with trash-cli.
    static void TrashOn(const std::string &root, const std::string &name) {
        WriteFile(root + "/" + name, name);
        RunOk({"trash-put", root + "/" + name});
    }

    static bool Keeps(const std::string &items, const std::string &name) {
        return PumpUntil([&] { return RecordedNames(items + "/Trashed").contains(name); }, std::chrono::seconds(20));
    }
};

TEST_P(HungVolumeTest, TheAgentGoesOnWithoutTheStickAndEndsAtOnce) {
    home.WriteSettings();
    Mount();  // the ext4 stick, protected before it is plugged in
    ProtectVolume();
    RunOk({"umount", volume});
    mountedAt.clear();
    const std::string stick = scratch / "Stick";
    testsupport::FuseVolume exFat(testsupport::FuseKind::ExFat, scratch / "stick.img", stick, 16);
    ProtectVolume(stick);

    std::optional<AgentProcess> agent;
    if (StartedWhileHung()) {
        exFat.Hang();
        agent.emplace(bus.Address(), AgentProcess::Display::Offscreen, std::nullopt, NoLeakCheckAtExit());
        ASSERT_TRUE(application->WaitFor(kHello));
    } else {
        agent.emplace(bus.Address(), AgentProcess::Display::Offscreen, std::nullopt, NoLeakCheckAtExit());
        ASSERT_TRUE(application->WaitFor(kHello));
        TrashOn(stick, "first.txt");
        ASSERT_TRUE(Keeps(Items(stick), "first.txt")) << "the stick is not protected";
        TrashOn(stick, "before.txt");
        exFat.Hang();  // before the monitor's scan, which waits for a quiet second
    }
    EXPECT_TRUE(PumpUntil([&] { return testsupport::ThreadsWaitingOnFuse(agent->Pid()) > 0; }))
        << "nothing of the agent waits on the stick";

    TrashOn(home.Work(), "home.txt");
    EXPECT_TRUE(Keeps(home.Items(), "home.txt")) << "the home Trash is no longer protected";
    Mount();
    TrashOn(volume, "plugged.txt");
    EXPECT_TRUE(Keeps(Items(), "plugged.txt")) << "the stick plugged in meanwhile is not protected";

    exFat.Answer();
    // Its answer to the question asked while it hung brings a refresh at once, not the timer's
    // 30 s later: a stick slow to answer as it is plugged in is protected as soon as it answers.
    EXPECT_TRUE(PumpUntil([&] { return Exists(Items(stick) + "/Trashed"); }, std::chrono::seconds(10)))
        << "the stick is not listed again once it answers";
    if (!StartedWhileHung()) {
        EXPECT_TRUE(Keeps(Items(stick), "before.txt")) << "lost while the stick hung";
    }
    TrashOn(stick, "after.txt");
    EXPECT_TRUE(Keeps(Items(stick), "after.txt")) << "the stick is not protected once it answers again";

    TrashOn(stick, "last.txt");
    exFat.Hang();
    ASSERT_TRUE(application->Bus().Send(kAgent, "scan", "scan"));
    // The monitor's scan of the stick a second after the change, and the refresh's question.
    EXPECT_TRUE(PumpUntil([&] { return testsupport::ThreadsWaitingOnFuse(agent->Pid()) >= 2; }))
        << testsupport::ThreadsWaitingOnFuse(agent->Pid()) << " threads of the agent wait on the stick";
    agent->Signal(SIGTERM);
    EXPECT_TRUE(application->WaitFor(kGoodbye, 1, std::chrono::seconds(5)));
    EXPECT_EQ(agent->WaitForExit(std::chrono::seconds(5)), 0) << "the agent waits for the hung stick";
}

INSTANTIATE_TEST_SUITE_P(Agent, HungVolumeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "StartedWhileHung" : "StartedBeforeTheHang";
                         });

// A stick shared by two accounts: the first made ".Trovemark" (sticky, as the main application
// makes it), and both agents preserve their own items there; neither account can read, rename
// or remove what is the other's.
TEST_F(AgentVolumeTest, TwoAccountsProtectOneVolumeEachForThemselves) {
    if (const std::string why = ThrowAwayAccount::WhyNot(); !why.empty()) GTEST_SKIP() << why;
    Account first, second;
    GiveTo(scratch.Path(), 0, 0755);  // the way to the volume
    Mount();
    const std::string shared = volume + "/.Trovemark";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    GiveTo(shared, first.user.uid, 01777);
    ASSERT_EQ(mkdir((volume + "/.Trash").c_str(), 0700), 0);
    GiveTo(volume + "/.Trash", 0, 01777);

    std::vector<std::unique_ptr<AgentProcess>> agents;
    std::map<std::string, std::string> trashed;  // uid -> the item in its Trash
    for (Account *account : {&first, &second}) {
        const std::string settings = shared + "/" + account->Id() + ".plist";
        WriteFile(settings, SettingsXML({}));
        GiveTo(settings, account->user.uid, 0600);
        const std::string work = volume + "/work-" + account->Id();
        MakeDirs(work);
        WriteFile(work + "/report.txt", "of " + account->Id());
        GiveTo(work, account->user.uid, 0700);
        GiveTo(work + "/report.txt", account->user.uid, 0600);

        ASSERT_EQ(RunAs(account->user, {"trash-put", work + "/report.txt"}), 0) << account->Id();
        trashed[account->Id()] = volume + "/.Trash/" + account->Id() + "/files/report.txt";
        ASSERT_TRUE(Exists(trashed[account->Id()])) << "trash-cli used the shared Trash";
        // Its first scan of the volume's Trash preserves what is there.
        agents.push_back(std::make_unique<AgentProcess>(account->bus.Address(), AgentProcess::Display::Offscreen,
                                                        account->user,
                                                        std::vector<std::string>{"XDG_RUNTIME_DIR=" + account->Runtime()}));
    }

    std::map<std::string, std::string> preserved;  // uid -> the preserved copy
    for (Account *account : {&first, &second}) {
        const std::string items = shared + "/" + account->Id();
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (const std::string &e : Entries(items + "/Trashed"))
                    if (SameFile(items + "/Trashed/" + e + "/report.txt", trashed[account->Id()]))
                        preserved[account->Id()] = items + "/Trashed/" + e + "/report.txt";
                return preserved.contains(account->Id());
            },
            std::chrono::seconds(20)))
            << "account " << account->Id() << " is not protected on the shared volume";
        struct stat st;
        ASSERT_EQ(lstat(items.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, account->user.uid);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }

    for (auto [account, other] : {std::pair{&first, &second}, std::pair{&second, &first}}) {
        const std::string theirs = shared + "/" + other->Id();
        const std::string who = account->Id() + " at " + other->Id() + "'s";
        EXPECT_NE(RunAs(account->user, {"cat", preserved[other->Id()]}), 0) << who;
        EXPECT_NE(RunAs(account->user, {"ls", theirs}), 0) << who;
        EXPECT_NE(RunAs(account->user, {"rm", "-rf", theirs}), 0) << who;
        // The sticky bit lets only the owner of ".Trovemark" rename an entry of another user
        // there (as with $topdir/.Trash); the contents stay unreadable all the same.
        if (account != &first) {
            EXPECT_NE(RunAs(account->user, {"mv", theirs, shared + "/taken"}), 0) << who;
            EXPECT_NE(RunAs(account->user, {"rm", "-f", theirs + ".plist"}), 0) << who;
        }
        EXPECT_EQ(ReadFile(preserved[other->Id()]), "of " + other->Id()) << who;
        EXPECT_TRUE(Exists(theirs + ".plist")) << who;
    }

    for (size_t i = 0; i < agents.size(); ++i) {
        agents[i]->Signal(SIGTERM);
        EXPECT_EQ(agents[i]->WaitForExit(), 0) << i;
    }
}

}  // namespace
