// Sticks as people use them, under the real agent of an ordinary user: a disk copied whole (its
// ".Trovemark" and the note naming it go along) or cloned block for block, mounted beside the
// original, with one agent of the user or two (two sessions at once); a stick used elsewhere,
// where a freed inode or record number goes to the next new file; an exFAT stick carrying a note
// copied from an NTFS one; an exFAT stick and its copy raced for by two agents, many times; a
// kept folder replaced by a lookalike, or put back, where no birth time tells (ext4 with 128-byte
// inodes, as a stick or as the home); a stick holding hundreds of kept items and its copy,
// plugged in on a loaded machine and used at once, or one holding thousands plugged in alone, with
// the agent running or held stopped through the mount.
// Each volume keeps its own items, and no kept byte is lost.
#include "AgentAccount.h"
#include "AgentProcess.h"
#include "AgentTestSupport.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

using namespace agenttest;
using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Ext4SmallInodes: 128-byte inodes (older tools, small volumes), which keep no birth time.
enum class Format { Ext4, Ext4SmallInodes, Ntfs, ExFat };

bool IsExt4(Format format) {
    return format == Format::Ext4 || format == Format::Ext4SmallInodes;
}

std::vector<std::string> Ext4FormatCommand(Format format, const std::string &image) {
    std::vector<std::string> command{"mkfs.ext4", "-q", "-F", "-m", "0", image};
    if (format == Format::Ext4SmallInodes) command.insert(command.end() - 1, {"-I", "128"});
    return command;
}

// A stick of the user's: an image on a loop device of its own, mounted as a desktop mounts it
// for the user (a FUSE server with uid= and gid=, or ext4 whose top is the user's).
class UserStick {
public:
    UserStick(Format format, const std::string &image, const char *size = "24M") : myFormat(format), myImage(image) {
        RunOk({"truncate", "-s", size, image});
        RunOk(IsExt4(format) ? Ext4FormatCommand(format, image) : FuseFormatCommand(Kind(), image));
    }
    // A clone of the stick, block for block (the same UUID).
    UserStick(const UserStick &original, const std::string &image) : myFormat(original.myFormat), myImage(image) {
        RunOk({"cp", original.myImage, image});
    }
    ~UserStick() { Eject(); }
    UserStick(const UserStick &) = delete;
    UserStick &operator=(const UserStick &) = delete;

    // With `udev`, udev's record of the device tells the UUID and type, as on a desktop.
    void Mount(const std::string &folder, const AgentProcess::User &user, bool udev) {
        const std::string &device = myLoop.emplace(myImage).Path();
        if (udev) {
            const std::string uuid = Run({"blkid", "-p", "-s", "UUID", "-o", "value", myImage}).output;
            const char *type = IsExt4(myFormat) ? "ext4" : myFormat == Format::Ntfs ? "ntfs" : "exfat";
            RecordAsUdevDoes(Stat(device).st_rdev, uuid.substr(0, uuid.find('\n')), type);
        }
        MakeDirs(folder);
        if (IsExt4(myFormat)) {
            RunOk({"mount", device, folder});
            GiveTo(folder, user.uid, 0755);
        } else {
            std::vector<std::string> command = FuseMountCommand(Kind(), device, folder);
            const std::string id = std::to_string(user.uid);
            command.insert(command.begin() + 1, {"-o", "uid=" + id + ",gid=" + id});
            MountThroughFuse(command);
        }
        myFolder = folder;
    }
    // Unmounted as a file manager's eject does it (tried again while a scan holds a folder).
    void Eject() {
        if (myFolder.empty()) return;
        WaitUntil([&] { return Run({"umount", myFolder}).status == 0; }, 5s, 50ms);
        myLoop.reset();  // let go once the FUSE server that had it has ended
        myFolder.clear();
    }

private:
    FuseKind Kind() const { return myFormat == Format::Ntfs ? FuseKind::Ntfs : FuseKind::ExFat; }

    Format myFormat;
    std::string myImage;
    std::optional<LoopDevice> myLoop;
    std::string myFolder;
};

// udev's database of this test alone: what the sticks' Mount writes, or nothing.
class PrivateUdevDatabase {
public:
    PrivateUdevDatabase() { HideUdevDatabase(); }
    ~PrivateUdevDatabase() { umount2("/run", MNT_DETACH); }
};

class SticksTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        isolated = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }
    void SetUp() override {
        if (!isolated) GTEST_SKIP() << "needs root, for a mount namespace of its own";
        if (const std::string why = ThrowAwayAccount::WhyNot(); !why.empty()) GTEST_SKIP() << why;
        if (const std::string why = WhyNoFuseMounts(); !why.empty()) GTEST_SKIP() << why;
        GiveTo(scratch.Path(), 0, 0755);  // the way to the sticks
        udev.emplace();
        account = std::make_unique<Account>();
    }
    void TearDown() override { agent.reset(); }

    int As(const std::vector<std::string> &argv) const { return RunAs(account->user, argv); }
    // Writes the file as the user, with the folders up to it.
    void Write(const std::string &path, const std::string &bytes) const {
        const std::string folder = path.substr(0, path.rfind('/'));
        Require(As({"sh", "-c", "mkdir -p \"$1\" && printf %s \"$2\" > \"$3\"", "sh", folder, bytes, path}) == 0,
                "writing " + path);
    }
    // trash-cli makes a missing Trash folder by looking first and making it next: when the agent
    // makes it in between (a stick just plugged in), trash-put fails, and the file stays. Tried
    // once more then, as a person would.
    void Trash(const std::string &path) const {
        Require(As({"trash-put", path}) == 0 || (Exists(path) && As({"trash-put", path}) == 0), "trashing " + path);
    }
    // A file of the stick's "work" trashed; answers its name in the Trash. Where trash-put's first
    // try failed on the files folder, it left its ".trashinfo", and the second try took the next name.
    std::string TrashFromWork(const std::string &top, const std::string &name) const {
        Trash(top + "/work/" + name);
        return Exists(TrashOf(top) + "/files/" + name) ? name : name + "_1";
    }
    // The user's settings on the volume, as the main application writes them.
    void Protect(const std::string &top) const {
        const std::string settings = scratch / "settings.plist";
        WriteFile(settings, SettingsXML({}));
        ASSERT_EQ(chmod(settings.c_str(), 0644), 0);
        // Modes are what FUSE sticks make of them.
        ASSERT_EQ(As({"sh", "-c", "mkdir -p \"$1\" && cp \"$2\" \"$3\" && { chmod 1777 \"$1\"; chmod 600 \"$3\"; true; }",
                      "sh", top + "/.Trovemark", settings, top + "/.Trovemark/" + account->Id() + ".plist"}),
                  0);
    }
    void StartAgent() {
        agent = std::make_unique<AgentProcess>(account->bus.Address(), AgentProcess::Display::Offscreen, account->user,
                                               std::vector<std::string>{"XDG_RUNTIME_DIR=" + account->Runtime()});
    }
    // Quitting may take long on a loaded machine, but ends: one slow to quit tells what its
    // threads waited on.
    void StopAgent() {
        agent->Signal(SIGTERM);
        std::optional<int> status = agent->WaitForExit();
        if (!status) {
            const std::string threads = agent->Threads();
            status = agent->WaitForExit(1min);
            std::cout << "the agent " << (status ? "quit" : "did not quit")
                      << " within 70 s of SIGTERM; at 10 s, its threads: " << threads << "\n";
        }
        EXPECT_EQ(status, 0);
        agent.reset();
    }
    std::string Items(const std::string &top, const char *folder) const {
        return top + "/.Trovemark/" + account->Id() + "/" + folder;
    }
    std::string TrashOf(const std::string &top) const { return top + "/.Trash-" + account->Id(); }
    // Whether the agent has opened the lock of an items folder (it holds it, or waits for it).
    bool OpenedALock(pid_t pid) const {
        const std::string folder = account->user.home + "/.local/state/trovemark/";
        std::error_code error;
        for (const auto &file : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
            if (std::filesystem::read_symlink(file.path(), error).string().starts_with(folder)) return true;
        return false;
    }
    // Empties this volume's Trash alone, as a file manager does.
    void Empty(const std::string &top) const {
        Require(As({"find", TrashOf(top) + "/files", TrashOf(top) + "/info", "-mindepth", "1", "-delete"}) == 0,
                "emptying " + top);
    }
    // Deletes the item of the name from this volume's Trash, as a file manager does.
    void DeleteFromTrash(const std::string &top, const std::string &name) const {
        Require(As({"rm", "-rf", TrashOf(top) + "/files/" + name, TrashOf(top) + "/info/" + name + ".trashinfo"}) == 0,
                "deleting " + name + " from the Trash of " + top);
    }
    // After emptying, the file reaches "Deleted", twice at worst.
    bool ReachesDeleted(const std::string &top, const std::string &name,
                        std::chrono::milliseconds timeout = 30s) const {
        return WaitUntil(
            [&] {
                const std::map<std::string, int> deleted = RecordedNames(Items(top, "Deleted"));
                return deleted.contains(name) && deleted.at(name) <= 2;
            },
            timeout, 100ms);
    }
    bool KeptIn(const std::string &top, const char *folder, const std::string &wanted,
                std::chrono::milliseconds timeout = 20s) const {
        return WaitUntil([&] { return KeptBytes(Items(top, folder)) == wanted; }, timeout, 100ms);
    }

    static inline bool isolated = false;
    TempDir scratch{"trovemark-twins"};
    std::optional<PrivateUdevDatabase> udev;
    std::unique_ptr<Account> account;
    std::unique_ptr<AgentProcess> agent;
};

// How the second volume is made from the first.
enum class Twin {
    CopiedWhole,  // a fresh file system, filled with `cp -a A/. B/`
    Cloned,       // the image copied block for block
};
struct TwinCase {
    const char *name;
    Format format;
    Twin twin;
    bool udev;  // udev's records tell each device's UUID and type
    // A clone plugged in before its original, and learnt by two agents of the user at once,
    // each of a session with its own bus: both find the original's name taken.
    bool twoAgents = false;
};

// Two agents of the user, each of a session with its own bus.
class TwoAgents : public SticksTest {
protected:
    void TearDown() override {
        otherAgent.reset();
        SticksTest::TearDown();
    }
    void StartOtherAgent() {
        otherAgent = std::make_unique<AgentProcess>(otherBus.Address(), AgentProcess::Display::Offscreen,
                                                    account->user,
                                                    std::vector<std::string>{"XDG_RUNTIME_DIR=" + account->Runtime()});
    }
    // The lock files of the user's items folders; each holder keeps its own while it runs.
    size_t LockFiles() const {
        const std::filesystem::path folder = account->user.home + "/.local/state/trovemark";
        std::error_code error;
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder, error),
                                                 std::filesystem::directory_iterator()));
    }

    PrivateBus otherBus;
    std::unique_ptr<AgentProcess> otherAgent;
};

class TwinVolumes : public TwoAgents, public ::testing::WithParamInterface<TwinCase> {};

// `old.txt` trashed and kept on A, then A copied to B (its Trash and entry go along, and
// `work/doc.txt`, still in place): both mounted at once. A's `doc.txt` and B's `new.txt`,
// trashed then, are kept on their own volumes, once, under one lock file per volume; A's Trash
// emptied while B still holds `work/doc.txt` (same name, size and time) reaches A's "Deleted"
// whole; then B's, its copied entry included.
TEST_P(TwinVolumes, EachKeepsItsOwnItemsWithItsOwnBytes) {
    const TwinCase &c = GetParam();
    const std::string a = scratch / "A", b = scratch / "B";
    UserStick first(c.format, scratch / "a.img");
    first.Mount(a, account->user, c.udev);
    Protect(a);
    Write(a + "/work/old.txt", "old of A");
    Write(a + "/work/doc.txt", "doc of A");
    StartAgent();
    ASSERT_TRUE(WaitUntil([&] { return Exists(Items(a, "Trashed")); }, 20s)) << "A is not protected";
    Trash(a + "/work/old.txt");
    ASSERT_TRUE(KeptIn(a, "Trashed", "old.txt:old of A "));

    std::unique_ptr<UserStick> second;
    if (c.twin == Twin::Cloned) {
        StopAgent();  // a clone is made of a volume at rest
        first.Eject();
        second = std::make_unique<UserStick>(first, scratch / "b.img");
        if (c.twoAgents) second->Mount(b, account->user, c.udev);
        first.Mount(a, account->user, c.udev);
        if (!c.twoAgents) second->Mount(b, account->user, c.udev);
        StartAgent();
        if (c.twoAgents) {
            otherBus.OpenToAllUsers();
            StartOtherAgent();
        }
    } else {
        second = std::make_unique<UserStick>(c.format, scratch / "b.img");
        second->Mount(b, account->user, c.udev);
        RunOk({"cp", "-a", a + "/.", b + "/"});
    }
    Write(b + "/work/new.txt", "new of B");
    Trash(a + "/work/doc.txt");
    Trash(b + "/work/new.txt");
    EXPECT_TRUE(KeptIn(a, "Trashed", "doc.txt:doc of A old.txt:old of A ")) << KeptBytes(Items(a, "Trashed"));
    EXPECT_TRUE(KeptIn(b, "Trashed", "new.txt:new of B old.txt:old of A ")) << KeptBytes(Items(b, "Trashed"));
    EXPECT_EQ(LockFiles(), 2u) << "A's and B's";

    Empty(a);
    EXPECT_TRUE(KeptIn(a, "Deleted", "doc.txt:doc of A old.txt:old of A ")) << KeptBytes(Items(a, "Deleted"));
    EXPECT_EQ(KeptBytes(Items(a, "Trashed")), "");
    EXPECT_EQ(KeptBytes(Items(b, "Deleted")), "") << "B's items taken for emptied with A's";
    EXPECT_EQ(ReadFile(b + "/work/doc.txt"), "doc of A");
    Empty(b);
    EXPECT_TRUE(KeptIn(b, "Deleted", "new.txt:new of B old.txt:old of A ")) << KeptBytes(Items(b, "Deleted"));
    StopAgent();
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, TwinVolumes,
    ::testing::Values(TwinCase{"ext4_copied_whole", Format::Ext4, Twin::CopiedWhole, false},
                      TwinCase{"ext4_copied_whole_with_udev", Format::Ext4, Twin::CopiedWhole, true},
                      TwinCase{"ntfs_copied_whole", Format::Ntfs, Twin::CopiedWhole, false},
                      TwinCase{"exfat_copied_whole", Format::ExFat, Twin::CopiedWhole, false},
                      TwinCase{"ext4_cloned", Format::Ext4, Twin::Cloned, false},
                      TwinCase{"ext4_cloned_with_udev", Format::Ext4, Twin::Cloned, true},
                      TwinCase{"ext4_clone_first_two_agents", Format::Ext4, Twin::Cloned, false, true},
                      TwinCase{"ext4_clone_first_two_agents_with_udev", Format::Ext4, Twin::Cloned, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

// How the stick was used elsewhere.
enum class Away {
    Unplugged,     // on another computer
    AgentStopped,  // here, with the agent stopped
};
struct ElsewhereCase {
    const char *name;
    Format format;
    Away away;
    bool recordsWithoutBirth = false;  // as an agent wrote them where the file system told none
    friend void PrintTo(const ElsewhereCase &c, std::ostream *os) { *os << c.name; }
};

class UsedElsewhere : public SticksTest, public ::testing::WithParamInterface<ElsewhereCase> {};

// `album/` and `notes.txt` trashed and kept; elsewhere the Trash emptied and a new `album/`, with
// another photo, trashed: NTFS gives it the old folder's record number, which ntfs-3g shows as its
// inode number (udev tells the type, so the numbers are trusted), and ext4 the old folder's inode.
// Back with the agent: the old bytes reach "Deleted", and the new folder is an entry of its own.
// A birth time on both sides tells the two apart (NTFS's creation time, ext4's with 256-byte
// inodes); without one, the new folder does not hold what was kept.
TEST_P(UsedElsewhere, TheOldBytesReachDeletedAndTheNewFolderIsAnEntryOfItsOwn) {
    const ElsewhereCase &c = GetParam();
    const std::string top = scratch / "STICK", back = c.away == Away::Unplugged ? scratch / "STICK1" : top;
    UserStick stick(c.format, scratch / "stick.img");
    stick.Mount(top, account->user, true);
    Protect(top);
    Write(top + "/work/album/photo.jpg", "old photo");
    Write(top + "/work/notes.txt", "notes");
    StartAgent();
    ASSERT_TRUE(WaitUntil([&] { return Exists(Items(top, "Trashed")); }, 20s)) << "not protected";
    Trash(top + "/work/album");
    Trash(top + "/work/notes.txt");
    ASSERT_TRUE(KeptIn(top, "Trashed", "album:old photo notes.txt:notes ")) << KeptBytes(Items(top, "Trashed"));
    if (c.recordsWithoutBirth) ForgetBirthTimes(Items(top, "Trashed"));

    // The Trash emptied, and the new folder made at a later mount: ntfs-3g gives out freed
    // record numbers again once mounted anew.
    const auto useIt = [&](const std::string &at) {
        Empty(at);
        stick.Eject();
        stick.Mount(at, account->user, true);
        Write(at + "/work/album/photo.jpg", "new photo");
        Trash(at + "/work/album");
    };
    if (c.away == Away::Unplugged) {
        stick.Eject();
        // In a mount namespace of its own: the agent never sees these mounts.
        const Report report = RunInChild([&] {
            EnterPrivateMountNamespace();
            stick.Mount(scratch / "ELSEWHERE", account->user, true);
            useIt(scratch / "ELSEWHERE");
            stick.Eject();
            return Report{};
        });
        ASSERT_FALSE(report.contains("error")) << report.at("error");
        stick.Mount(back, account->user, true);
    } else {
        StopAgent();
        useIt(top);
        StartAgent();
    }
    // Found emptied by the check of the agent's next refresh, every 30 s, or at the next change.
    EXPECT_TRUE(KeptIn(back, "Deleted", "album:old photo notes.txt:notes ", 40s)) << KeptBytes(Items(back, "Deleted"));
    // Where times are in whole seconds and no birth time tells the new folder from the old one's
    // number (ext4 with 128-byte inodes), one trashed elsewhere within the second before the stick
    // came back counts as new at the mount: kept at once, it is kept again as the old entry goes.
    const bool twiceAtWorst = c.format == Format::Ext4SmallInodes && c.away == Away::Unplugged;
    const auto keeps = [&](const char *folder, const std::string &rest) {
        return WaitUntil(
            [&] {
                const std::string kept = KeptBytes(Items(back, folder)), once = "album:new photo " + rest;
                return kept == once || (twiceAtWorst && kept == "album:new photo " + once);
            },
            20s, 100ms);
    };
    EXPECT_TRUE(keeps("Trashed", "")) << KeptBytes(Items(back, "Trashed"));
    Empty(back);
    EXPECT_TRUE(keeps("Deleted", "album:old photo notes.txt:notes ")) << KeptBytes(Items(back, "Deleted"));
    StopAgent();
}

INSTANTIATE_TEST_SUITE_P(Sticks, UsedElsewhere,
                         ::testing::Values(ElsewhereCase{"ntfs_unplugged", Format::Ntfs, Away::Unplugged},
                                           ElsewhereCase{"ntfs_agent_stopped", Format::Ntfs, Away::AgentStopped},
                                           ElsewhereCase{"ntfs_records_without_birth_unplugged", Format::Ntfs,
                                                         Away::Unplugged, true},
                                           ElsewhereCase{"ntfs_records_without_birth_agent_stopped", Format::Ntfs,
                                                         Away::AgentStopped, true},
                                           ElsewhereCase{"ext4_unplugged", Format::Ext4, Away::Unplugged},
                                           ElsewhereCase{"ext4_agent_stopped", Format::Ext4, Away::AgentStopped},
                                           ElsewhereCase{"ext4_small_inodes_unplugged", Format::Ext4SmallInodes,
                                                         Away::Unplugged},
                                           ElsewhereCase{"ext4_small_inodes_agent_stopped",
                                                         Format::Ext4SmallInodes, Away::AgentStopped}),
                         [](const auto &info) { return std::string(info.param.name); });

// Where the kept folder lies: the home folder (a volume of its own, holding the home Trash and
// items folder) or a stick.
enum class Place { Home, Stick };

const std::string kOldPhoto = "old-photo", kNewPhoto = "new-photo";  // one length
const std::string kOldAlbum = "album:" + kOldPhoto, kNewAlbum = "album:" + kNewPhoto;

// Whether the folder keeps each of the words ("name:bytes"), once or twice (twice at worst, where
// two items could not be told apart), and nothing else.
bool KeepsEach(const std::string &folder, const std::set<std::string> &wanted) {
    std::map<std::string, int> kept;
    std::istringstream words(KeptBytes(folder));
    for (std::string word; words >> word;) ++kept[word];
    return kept.size() == wanted.size() &&
           std::ranges::all_of(kept, [&](const auto &word) { return wanted.contains(word.first) && word.second <= 2; });
}

// `album/photo.jpg` trashed and kept on an ext4 volume under the user's agent.
class KeptAlbum : public SticksTest {
protected:
    // The volume mounted and protected, `work/album/photo.jpg` written, the agent started and
    // the album trashed and kept; the folder's inode number and the photo's times saved.
    void TrashAndKeep(Place place, Format format) {
        myPlace = place;
        volume = std::make_unique<UserStick>(format, scratch / "volume.img");
        if (place == Place::Home) {
            top = account->user.home;
            volume->Mount(top, account->user, false);
            MakeDirs(account->Runtime());  // the mount hides the one made with the account
            GiveTo(account->Runtime(), account->user.uid, 0700);
            const std::string settings = top + "/.TrovemarkSettings.plist";
            WriteFile(settings, SettingsXML({}));
            GiveTo(settings, account->user.uid, 0600);
        } else {
            top = scratch / "STICK";
            volume->Mount(top, account->user, true);
            Protect(top);
        }
        Write(top + "/work/album/photo.jpg", kOldPhoto);
        oldAlbum = Stat(top + "/work/album").st_ino;
        RunOk({"touch", "-r", top + "/work/album/photo.jpg", PhotoTimes()});
        StartAgent();
        ASSERT_TRUE(WaitUntil([&] { return Exists(Kept("Trashed")); }, 20s)) << "not protected";
        Trash(top + "/work/album");
        ASSERT_TRUE(WaitUntil([&] { return KeptBytes(Kept("Trashed")) == kOldAlbum + " "; }, 20s))
            << KeptBytes(Kept("Trashed"));
    }
    // The stick unplugged, used on another computer (a mount the agent never sees) and plugged
    // back under another name while the agent runs.
    void UseElsewhere(const std::function<void(const std::string &)> &use) {
        volume->Eject();
        const Report report = RunInChild([&] {
            EnterPrivateMountNamespace();
            volume->Mount(scratch / "ELSEWHERE", account->user, true);
            use(scratch / "ELSEWHERE");
            volume->Eject();
            return Report{};
        });
        ASSERT_FALSE(report.contains("error")) << report.at("error");
        top = scratch / "STICK1";
        volume->Mount(top, account->user, true);
    }
    std::string Kept(const char *folder) const {
        return myPlace == Place::Home ? top + "/.TrovemarkItems/" + folder : Items(top, folder);
    }
    std::string TrashFolder() const { return myPlace == Place::Home ? top + "/.local/share/Trash" : TrashOf(top); }
    // Emptied as the user does, with the volume at `at`.
    void EmptyTrash(const std::string &at) const {
        if (myPlace == Place::Stick) return Empty(at);
        Require(As({"trash-empty"}) == 0, "emptying the home Trash");
    }
    // A file that has the old photo's times.
    std::string PhotoTimes() const { return scratch / "photo-times"; }

    std::unique_ptr<UserStick> volume;
    std::string top;  // where the volume is mounted
    ino_t oldAlbum = 0;

private:
    Place myPlace = Place::Stick;
};

// How the new album came back.
struct LookalikeCase {
    const char *name;
    Place place;
    Away away;
    bool trashed;  // or made at the old album's original place, as if put back
    friend void PrintTo(const LookalikeCase &c, std::ostream *os) { *os << c.name; }
};

class Lookalikes : public KeptAlbum, public ::testing::WithParamInterface<LookalikeCase> {};

// On ext4 with 128-byte inodes (whole-second times, no birth time), kept `album/` gone with the
// emptied Trash while the agent did not watch, and a new `album/` made on the freed inode number,
// its photo of the old one's length and times but other bytes (as `cp -p`, `rsync -t` or an
// unpacked archive leave a file). Nothing tells the two apart but the bytes: the old ones reach
// "Deleted", the new folder stays where it was put, its own entry kept when it is in the Trash.
TEST_P(Lookalikes, TheOldBytesReachDeletedAndTheNewAlbumIsKeptApart) {
    const LookalikeCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(TrashAndKeep(c.place, Format::Ext4SmallInodes));
    // Made at once after emptying: the old folder's number is the lowest free one of its group.
    const auto makeNewAlbum = [&](const std::string &at) {
        EmptyTrash(at);
        Write(at + "/work/album/photo.jpg", kNewPhoto);
        Require(As({"touch", "-r", PhotoTimes(), at + "/work/album/photo.jpg"}) == 0, "dating the new photo");
        if (c.trashed) Trash(at + "/work/album");
    };
    if (c.away == Away::AgentStopped) {
        StopAgent();
        makeNewAlbum(top);
        StartAgent();
    } else {
        ASSERT_NO_FATAL_FAILURE(UseElsewhere(makeNewAlbum));
    }
    const std::string album = c.trashed ? TrashFolder() + "/files/album" : top + "/work/album";
    ASSERT_EQ(Stat(album).st_ino, oldAlbum) << "the new album/ did not get the old one's inode number";
    const struct stat photo = Stat(album + "/photo.jpg"), old = Stat(PhotoTimes());
    ASSERT_EQ(photo.st_size, static_cast<off_t>(kOldPhoto.size()));
    ASSERT_TRUE(photo.st_mtim.tv_sec == old.st_mtim.tv_sec && photo.st_mtim.tv_nsec == old.st_mtim.tv_nsec)
        << "the new photo is not of the old one's time";

    // Found emptied by the check of the agent's next refresh, every 30 s, or at the next change.
    EXPECT_TRUE(WaitUntil([&] { return KeepsEach(Kept("Deleted"), {kOldAlbum}); }, 40s, 100ms))
        << "Deleted: " << KeptBytes(Kept("Deleted"));
    const std::string trashed = c.trashed ? kNewAlbum + " " : "";
    EXPECT_TRUE(WaitUntil([&] { return KeptBytes(Kept("Trashed")) == trashed; }, 20s, 100ms))
        << "Trashed: " << KeptBytes(Kept("Trashed"));
    EXPECT_EQ(ReadFile(album + "/photo.jpg"), kNewPhoto);
    EmptyTrash(top);
    const std::set<std::string> deleted = c.trashed ? std::set{kOldAlbum, kNewAlbum} : std::set{kOldAlbum};
    EXPECT_TRUE(WaitUntil([&] { return KeepsEach(Kept("Deleted"), deleted); }, 20s, 100ms))
        << "Deleted after emptying: " << KeptBytes(Kept("Deleted"));
    StopAgent();
}

INSTANTIATE_TEST_SUITE_P(
    SmallInodes, Lookalikes,
    ::testing::Values(LookalikeCase{"home_agent_stopped_in_trash", Place::Home, Away::AgentStopped, true},
                      LookalikeCase{"stick_unplugged_in_trash", Place::Stick, Away::Unplugged, true},
                      LookalikeCase{"stick_unplugged_at_original_place", Place::Stick, Away::Unplugged, false}),
    [](const auto &info) { return std::string(info.param.name); });

// How the user puts the album back.
enum class Restore { Move, TrashRestore };
struct PutBackCase {
    const char *name;
    Place place;
    Format format;
    Restore how;
    friend void PrintTo(const PutBackCase &c, std::ostream *os) { *os << c.name; }
};

class PutBack : public KeptAlbum, public ::testing::WithParamInterface<PutBackCase> {};

// A kept album put back while the agent runs, with `trash-restore` or moved out of the Trash as a
// file manager's Restore does: it stays in place with its bytes, and its entry goes; with no
// birth time to tell it by (128-byte inodes) the entry may reach "Deleted" instead.
TEST_P(PutBack, TheAlbumStaysInPlaceAndItsEntryGoes) {
    const PutBackCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(TrashAndKeep(c.place, c.format));
    const std::string work = top + "/work";
    if (c.how == Restore::TrashRestore) {
        ASSERT_EQ(As({"sh", "-c", "cd \"$1\" && echo 0 | trash-restore", "sh", work}), 0);
    } else {
        ASSERT_EQ(As({"mv", TrashFolder() + "/files/album", work + "/album"}), 0);
        ASSERT_EQ(As({"rm", TrashFolder() + "/info/album.trashinfo"}), 0);
    }
    ASSERT_EQ(Stat(work + "/album").st_ino, oldAlbum) << "not put back";

    EXPECT_TRUE(WaitUntil([&] { return KeptBytes(Kept("Trashed")).empty(); }, 40s, 100ms))
        << "Trashed: " << KeptBytes(Kept("Trashed"));
    EXPECT_EQ(ReadFile(work + "/album/photo.jpg"), kOldPhoto);
    const std::string deleted = KeptBytes(Kept("Deleted"));
    if (c.format == Format::Ext4)
        EXPECT_EQ(deleted, "");
    else
        EXPECT_TRUE(deleted.empty() || KeepsEach(Kept("Deleted"), {kOldAlbum})) << "Deleted: " << deleted;
    StopAgent();
}

INSTANTIATE_TEST_SUITE_P(
    Ext4, PutBack,
    ::testing::Values(
        PutBackCase{"small_inodes_home_trash_restore", Place::Home, Format::Ext4SmallInodes, Restore::TrashRestore},
        PutBackCase{"small_inodes_stick_moved", Place::Stick, Format::Ext4SmallInodes, Restore::Move},
        PutBackCase{"home_trash_restore", Place::Home, Format::Ext4, Restore::TrashRestore},
        PutBackCase{"stick_moved", Place::Stick, Format::Ext4, Restore::Move}),
    [](const auto &info) { return std::string(info.param.name); });

// An exFAT stick whose note (copied from an NTFS stick) says "ntfs", with nothing else to tell:
// exfat-fuse hands out inode numbers anew in lookup order at each mount, so that, looked up in
// another order, one kept folder gets the number of the other. A folder renamed inside the Trash
// while the agent is away and everything emptied: every kept folder reaches "Deleted" with its
// own bytes (the renamed one twice at worst).
TEST_F(SticksTest, AnExFatStickWhoseNoteSaysNtfsLosesNoKeptBytes) {
    const std::string top = scratch / "STICK", back = scratch / "STICK1";
    UserStick stick(Format::ExFat, scratch / "stick.img");
    stick.Mount(top, account->user, false);
    Protect(top);
    Write(Items(top, "Volume"), "name=uuid:0123456789ABCDEF\ntype=ntfs\n");
    Write(top + "/work/a/photo.jpg", "a photo");
    Write(top + "/work/b/photo.jpg", "b photo");
    StartAgent();
    ASSERT_TRUE(WaitUntil([&] { return Exists(Items(top, "Trashed")); }, 20s)) << "not protected";
    Trash(top + "/work/a");
    Trash(top + "/work/b");
    ASSERT_TRUE(KeptIn(top, "Trashed", "a:a photo b:b photo ")) << KeptBytes(Items(top, "Trashed"));
    StopAgent();
    stick.Eject();

    stick.Mount(back, account->user, false);
    const std::string files = TrashOf(back) + "/files";
    ASSERT_EQ(As({"stat", files + "/b", files + "/a"}), 0);  // b takes the number a had
    ASSERT_EQ(As({"mv", files + "/a", files + "/renamed"}), 0);
    StartAgent();
    EXPECT_TRUE(WaitUntil([&] { return RecordedNames(Items(back, "Trashed")).contains("renamed"); }, 20s))
        << KeptBytes(Items(back, "Trashed"));
    Empty(back);
    EXPECT_TRUE(KeptIn(back, "Deleted", "a:a photo b:b photo renamed:a photo ")) << KeptBytes(Items(back, "Deleted"));
    StopAgent();
}

// Processes that keep every core busy while they live, so that the agents run slowed, as on a
// loaded machine.
class BusyProcesses {
public:
    explicit BusyProcesses(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0)
                for (std::atomic<unsigned> spin = 0;;) spin.fetch_add(1, std::memory_order_relaxed);
            if (pid > 0) myPids.push_back(pid);
        }
    }
    ~BusyProcesses() {
        for (const pid_t pid : myPids) kill(pid, SIGKILL);
        for (const pid_t pid : myPids) waitpid(pid, nullptr, 0);
    }
    BusyProcesses(const BusyProcesses &) = delete;
    BusyProcesses &operator=(const BusyProcesses &) = delete;

private:
    std::vector<pid_t> myPids;
};

// Which comes last: the pair of sticks or the agents.
enum class Arrival {
    AgentsTogether,     // both agents started at one moment, the pair plugged in already
    PairWhileRunning,  // the pair plugged in within a second of each other, both agents running
};
struct ArrivalCase {
    const char *name;
    Arrival arrival;
};

class RacingAgents : public TwoAgents, public ::testing::WithParamInterface<ArrivalCase> {
protected:
    // Started at one moment; answers once each has opened the lock of the home's items folder
    // (one holds it, the other waits).
    void StartBothAgents() {
        StartAgent();
        StartOtherAgent();
        Require(WaitUntil([&] { return OpenedALock(agent->Pid()) && OpenedALock(otherAgent->Pid()); }, 20s),
                "the agents did not start");
    }
    // Trashes a file of the stick's "work" as the user; answers its name in the Trash once it is
    // kept, none when it was not kept in time.
    std::optional<std::string> TrashedAndKept(const std::string &top, const std::string &name) const {
        Write(top + "/work/" + name, name + " of " + top);
        const std::string trashed = TrashFromWork(top, name);
        if (WaitUntil([&] { return RecordedNames(Items(top, "Trashed")).contains(trashed); }, 30s, 100ms))
            return trashed;
        return std::nullopt;
    }
};

// An exFAT stick and a `cp -a` copy of it (its note goes along), through exfat-fuse with no udev
// record: only the note names them, so an agent that learns the copy before the stick takes
// the stick's name for it until the clash shows. Two agents of the user learn the two in
// whatever order, beside eight busy processes: on a quiet machine the agents are too quick for
// the race, and under load it once left one stick watched by nobody in about one try of
// fifteen. Each try: a file trashed on each stick at once is kept within 30 s, the sticks go by
// two names, and after emptying both files are in "Deleted". Here, without the agents' remedy,
// about one try in eleven failed; twelve tries per case (about 8 s each) leave it unseen in both
// cases one time in ten, without making the suite long. The agent's unit tests make the two
// races certain.
TEST_P(RacingAgents, EveryStickIsProtectedWhicheverAgentLearnsItFirst) {
    constexpr int kTries = 12;
    const std::string a = scratch / "A", b = scratch / "B";
    std::optional<UserStick> pristine[2];
    pristine[0].emplace(Format::ExFat, scratch / "a0.img");
    pristine[0]->Mount(a, account->user, false);
    Protect(a);
    Write(Items(a, "Volume"), "name=id:00112233445566778899aabbccddeeff\ntype=exfat\n");
    pristine[1].emplace(Format::ExFat, scratch / "b0.img");
    pristine[1]->Mount(b, account->user, false);
    RunOk({"cp", "-a", a + "/.", b + "/"});
    pristine[0]->Eject();
    pristine[1]->Eject();
    Write(account->user.home + "/.TrovemarkSettings.plist", SettingsXML({}));
    otherBus.OpenToAllUsers();
    const BusyProcesses busy(8);
    for (int i = 0; i < kTries; ++i) {
        SCOPED_TRACE("try " + std::to_string(i));
        UserStick stick(*pristine[0], scratch / "a.img"), copy(*pristine[1], scratch / "b.img");
        if (GetParam().arrival == Arrival::PairWhileRunning) StartBothAgents();
        stick.Mount(a, account->user, false);
        copy.Mount(b, account->user, false);
        if (GetParam().arrival == Arrival::AgentsTogether) StartBothAgents();
        const std::string name = "file" + std::to_string(i);
        const std::optional<std::string> inA = TrashedAndKept(a, name);
        EXPECT_TRUE(inA) << "the stick is not protected";
        const std::optional<std::string> inB = TrashedAndKept(b, name);
        EXPECT_TRUE(inB) << "the copy is not protected";
        EXPECT_NE(ReadFile(Items(a, "Volume")), ReadFile(Items(b, "Volume"))) << "one name for both";
        Empty(a);
        Empty(b);
        EXPECT_TRUE(ReachesDeleted(a, inA.value_or(name))) << KeptBytes(Items(a, "Deleted"));
        EXPECT_TRUE(ReachesDeleted(b, inB.value_or(name))) << KeptBytes(Items(b, "Deleted"));
        otherAgent.reset();
        StopAgent();
        if (HasFailure()) break;
    }
}

// Tells when an item of the name has its entry, bytes and record, in a "Trashed" that may hold
// thousands: each entry is looked into once, when its record is there, and those of `before`
// never (through FUSE, looking into thousands takes longer than the keep it waits for).
class NewEntry {
public:
    NewEntry(const std::string &trashed, const std::string &name, std::set<std::string> before)
        : myTrashed(trashed), myName(name), myLookedAt(std::move(before)) {}
    bool Kept() {
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(myTrashed, error)) {
            const std::string uuid = entry.path().filename();
            if (myLookedAt.contains(uuid) || !Exists(entry.path() / (uuid + ".plist"))) continue;
            myLookedAt.insert(uuid);
            if (Exists(entry.path() / myName)) return true;
        }
        return false;
    }

private:
    std::string myTrashed;
    std::string myName;
    std::set<std::string> myLookedAt;
};

// Which sticks are plugged in, in which order, each time.
enum class Plugged {
    StickThenCopy,  // a stick and a `cp -a` copy of it on another stick, within a second
    CopyThenStick,
    StickAlone,
};
struct BusyStickCase {
    const char *name;
    Format format;
    Plugged plugged;
    int kept;  // items the stick kept before
    // When set, the agent is stopped from before the mount until that long after it, as a busy
    // machine holds it back: it learns of the mount only after the file was trashed.
    std::chrono::milliseconds heldBack = {};
    friend void PrintTo(const BusyStickCase &c, std::ostream *os) { *os << c.name; }
};

// A number the environment may set (at least one), else the default.
int FromEnvironment(const char *name, int otherwise) {
    const char *value = std::getenv(name);
    return value ? std::max(1, std::atoi(value)) : otherwise;
}
// How many tries a run makes: STICK_TRIES in the environment, else two.
int Tries() {
    return FromEnvironment("STICK_TRIES", 2);
}

class BusyStick : public SticksTest, public ::testing::WithParamInterface<BusyStickCase> {
protected:
    // A stick whose Trash keeps `count` items, put there at once.
    void KeepMany(UserStick &stick, const std::string &top, int count) {
        stick.Mount(top, account->user, false);
        Protect(top);
        ASSERT_EQ(As({"sh", "-c", "mkdir -p \"$1\" && cd \"$1\" && i=0; while [ $i -lt $2 ]; do i=$((i+1)); "
                                  "printf %s $i > item$i; done",
                      "sh", top + "/work", std::to_string(count)}),
                  0);
        StartAgent();
        ASSERT_TRUE(WaitUntil([&] { return Exists(Items(top, "Trashed")); }, 20s)) << "not protected";
        ASSERT_EQ(As({"sh", "-c", "mkdir -p -m 700 \"$1/files\" \"$1/info\" && find \"$2\" -mindepth 1 -maxdepth 1 "
                                  "-exec mv -t \"$1/files\" {} +",
                      "sh", TrashOf(top), top + "/work"}),
                  0);
        ASSERT_TRUE(WaitUntil([&] { return Recorded(Items(top, "Trashed")) == count; }, 20min, 1s))
            << Recorded(Items(top, "Trashed")) << " kept";
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(Items(top, "Trashed"), error))
            keptBefore.insert(entry.path().filename());
        StopAgent();
        stick.Eject();
    }
    // How many entries of the folder have their record.
    static int Recorded(const std::string &folder) {
        int count = 0;
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(folder, error))
            count += Exists(entry.path() / (entry.path().filename().string() + ".plist"));
        return count;
    }
    // Trashed 0.2 s after its mount, as by someone who frees space on a stick just plugged in.
    struct Plug {
        std::string top;
        std::unique_ptr<UserStick> stick;
        std::chrono::steady_clock::time_point mounted = {};
        std::chrono::steady_clock::time_point trashedAt = {};  // when trash-put was done
        std::string trashed = {};  // its name in the Trash
        std::optional<NewEntry> entry = {};
        std::optional<std::chrono::milliseconds> kept = {};  // after the mount
    };
    std::set<std::string> keptBefore;  // the entries of what KeepMany kept
    void PlugAndTrash(Plug &plug, const std::string &name) {
        const std::chrono::milliseconds heldBack = GetParam().heldBack;
        if (heldBack > 0ms) {
            agent->Signal(SIGSTOP);
            Require(WaitUntil([&] { return Stopped(agent->Pid()); }, 20s), "the agent did not stop");
        }
        plug.stick->Mount(plug.top, account->user, false);
        plug.mounted = std::chrono::steady_clock::now();
        Write(plug.top + "/work/" + name, name);
        std::this_thread::sleep_until(plug.mounted + 200ms);
        plug.trashed = TrashFromWork(plug.top, name);
        plug.trashedAt = std::chrono::steady_clock::now();
        if (heldBack > 0ms) {
            // Stopped before the mount and still after the trashing, and continued by this test alone.
            EXPECT_TRUE(Stopped(agent->Pid())) << "the agent ran before " << plug.trashed << " was trashed";
            std::this_thread::sleep_until(plug.mounted + heldBack);
            agent->Signal(SIGCONT);
        }
        plug.entry.emplace(Items(plug.top, "Trashed"), plug.trashed, keptBefore);
    }
    // Whether every thread of the process is stopped by a signal.
    static bool Stopped(pid_t pid) {
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        std::error_code error;
        int threads = 0;
        for (const auto &task : std::filesystem::directory_iterator(tasks, error)) {
            const std::string stat = ReadFile(task.path() / "stat");
            const size_t close = stat.rfind(')');
            if (close == std::string::npos || stat.compare(close, 3, ") T") != 0) return false;
            ++threads;
        }
        return !error && threads > 0;
    }
};

// A stick that kept hundreds of items and a `cp -a` copy of it are plugged in together,
// either first, or a stick that kept thousands alone (ext4 or exFAT), beside eight busy processes and one
// agent of the user, without udev's records. A file trashed on each stick 0.2 s after its mount is
// kept before the Trash is emptied 5 s later (beside thousands, the file alone is deleted from
// it, so that moving every entry to "Deleted" does not make the wait): it reaches "Deleted".
// Settling what the stick came with (a copy's entries adopted, those of another volume moved to
// "Deleted", copied items kept again, thousands of entries read) once kept nothing new for 11
// to 17 s on the copy, and for over 5 s on an exFAT stick that kept four thousand (the kept
// names read through FUSE first). A stick alone on NTFS or exFAT is also plugged in while the
// agent is stopped, until 0.5 s after the mount (1.5 s on exFAT, whose times are in whole
// seconds), as a busy machine holds it back: the agent placed the mount when it got to it, so the
// file trashed before counted as one the stick came with, waited for the entries and was lost.
// Each keep's time after the mount is told on the output; STICK_KEPT_ALONE sets how many a stick
// alone kept.
TEST_P(BusyStick, WhatIsTrashedJustAfterTheMountIsKept) {
    const BusyStickCase &c = GetParam();
    const std::string stickTop = scratch / "A", copyTop = scratch / "B";
    const int kept = c.plugged == Plugged::StickAlone ? FromEnvironment("STICK_KEPT_ALONE", c.kept) : c.kept;
    // Room for the items, their entries and records, and a copy of each where no link is made.
    const std::string size = std::to_string(kept / 50 + 24) + "M";
    UserStick stick(c.format, scratch / "stick.img", size.c_str());
    KeepMany(stick, stickTop, kept);
    if (HasFatalFailure()) return;
    std::optional<UserStick> copy;
    if (c.plugged != Plugged::StickAlone) {
        copy.emplace(c.format, scratch / "copy.img");
        copy->Mount(copyTop, account->user, false);
        stick.Mount(stickTop, account->user, false);
        RunOk({"cp", "-a", stickTop + "/.", copyTop + "/"});
        stick.Eject();
        copy->Eject();
    }
    Write(account->user.home + "/.TrovemarkSettings.plist", SettingsXML({}));
    const BusyProcesses busy(8);
    std::chrono::milliseconds slowest{0};
    for (int i = 0; i < Tries(); ++i) {
        SCOPED_TRACE("try " + std::to_string(i));
        std::vector<Plug> plugs;
        plugs.push_back({stickTop, std::make_unique<UserStick>(stick, scratch / "a.img")});
        if (copy) plugs.push_back({copyTop, std::make_unique<UserStick>(*copy, scratch / "b.img")});
        if (c.plugged == Plugged::CopyThenStick) std::swap(plugs[0], plugs[1]);
        StartAgent();
        ASSERT_TRUE(WaitUntil([&] { return OpenedALock(agent->Pid()); }, 20s)) << "the agent did not start";
        const std::string name = "file" + std::to_string(i);
        // Each entry looked for from its own trashing on, while the next stick is plugged in.
        std::atomic<size_t> trashed = 0;
        std::jthread watcher([&](const std::stop_token &emptying) {
            while (!emptying.stop_requested()) {
                for (size_t p = 0; p < trashed; ++p)
                    if (!plugs[p].kept && plugs[p].entry->Kept())
                        plugs[p].kept = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - plugs[p].mounted);
                std::this_thread::sleep_for(20ms);
            }
        });
        for (Plug &plug : plugs) {
            PlugAndTrash(plug, name);
            ++trashed;
        }
        // Counted from the trashing, which takes trash-put seconds on a busy machine.
        std::this_thread::sleep_until(plugs.back().trashedAt + 5s);
        watcher.request_stop();
        watcher.join();
        for (Plug &plug : plugs) {
            if (c.plugged == Plugged::StickAlone)
                DeleteFromTrash(plug.top, plug.trashed);
            else
                Empty(plug.top);
        }
        for (Plug &plug : plugs) {
            EXPECT_TRUE(ReachesDeleted(plug.top, plug.trashed, 5min)) << plug.top << " lost " << plug.trashed;
            std::cout << c.name << " try " << i << ": " << plug.top << " kept "
                      << (plug.kept ? std::to_string(plug.kept->count()) + " ms" : std::string("not"))
                      << " after its mount, trashed "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(plug.trashedAt - plug.mounted).count()
                      << " ms after it\n";
            slowest = std::max(slowest, plug.kept.value_or(5s));
        }
        StopAgent();
        if (HasFailure()) break;
    }
    std::cout << c.name << ": the slowest keep came " << slowest.count() << " ms after the mount\n";
    RecordProperty("slowest_keep_ms", std::to_string(slowest.count()));
}

INSTANTIATE_TEST_SUITE_P(
    Sticks, BusyStick,
    ::testing::Values(BusyStickCase{"ext4_stick_then_copy", Format::Ext4, Plugged::StickThenCopy, 300},
                      BusyStickCase{"ext4_copy_then_stick", Format::Ext4, Plugged::CopyThenStick, 300},
                      BusyStickCase{"ext4_alone", Format::Ext4, Plugged::StickAlone, 4000},
                      BusyStickCase{"exfat_alone", Format::ExFat, Plugged::StickAlone, 4000},
                      BusyStickCase{"ntfs_held_back", Format::Ntfs, Plugged::StickAlone, 4000, 500ms},
                      BusyStickCase{"exfat_held_back", Format::ExFat, Plugged::StickAlone, 4000, 1500ms}),
    [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Sticks, RacingAgents,
                         ::testing::Values(ArrivalCase{"agents_started_together", Arrival::AgentsTogether},
                                           ArrivalCase{"pair_plugged_while_running", Arrival::PairWhileRunning}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
