// Sticks as people use them, under the real agent of an ordinary user: a disk copied whole (its
// ".Trovemark" and the note naming it go along) or cloned block for block, mounted beside the
// original, with one agent of the user or two (two sessions at once); a stick used elsewhere,
// where a freed inode or record number goes to the next new file; an exFAT stick carrying a note
// copied from an NTFS one; an exFAT stick and its copy raced for by two agents, many times; a
// kept folder replaced by a lookalike, or put back, where no birth time tells (ext4 with 128-byte
// inodes, as a stick or as the home); a kept folder that a program goes on writing in; a stick
// holding hundreds of kept items and its copy, plugged in on a loaded machine and used at once,
// or one holding thousands plugged in alone, with the agent running or held stopped through the
// mount; two sticks renamed while another program holds every inotify watch the user may have.
// Each volume keeps its own items, and no kept byte is lost.
#include "AgentAccount.h"
#include "AgentProcess.h"
#include "AgentTestSupport.h"
#include "Premise.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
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

// The item that the folder's recorded entry of the name keeps ("" when there is none).
std::string KeptItem(const std::string &folder, const std::string &name) {
    for (const std::string &entry : Entries(folder))
        if (const auto record = ReadRecord(RecordOf(folder, entry)); record && record->name == name)
            return folder + "/" + entry + "/" + name;
    return "";
}

// An append-only file (a log, as an administrator makes it with `chattr +a`) refuses a hard link,
// which tells nothing of its volume. On an ext4 stick a folder holding one is trashed: the log is
// kept by a copy, and what is trashed after it by links as ever: two files, each the very file;
// and a file of a folder whose second link outside the Trash is appended to and then removed: the
// Trash emptied, "Deleted" holds what was appended.
TEST_F(SticksTest, AnAppendOnlyFileLeavesTheVolumeKeepingByLinks) {
    const std::string top = scratch / "STICK", trashed = Items(top, "Trashed");
    UserStick stick(Format::Ext4, scratch / "stick.img");
    stick.Mount(top, account->user, true);
    Protect(top);
    Write(top + "/work/logs/app.log", "log");
    RunOk({"chattr", "+a", top + "/work/logs/app.log"});
    Write(top + "/work/one.txt", "one");
    Write(top + "/work/two.txt", "two");
    Write(top + "/work/album/photo.jpg", "first");
    ASSERT_EQ(As({"ln", top + "/work/album/photo.jpg", top + "/photo-link.jpg"}), 0);
    StartAgent();
    ASSERT_TRUE(WaitUntil([&] { return Exists(trashed); }, 20s)) << "not protected";
    Trash(top + "/work/logs");
    ASSERT_TRUE(WaitUntil([&] { return !KeptItem(trashed, "logs").empty(); }, 20s)) << "the logs are not kept";
    EXPECT_EQ(ReadFile(KeptItem(trashed, "logs") + "/app.log"), "log");

    for (const char *name : {"one.txt", "two.txt"}) {
        Trash(top + "/work/" + name);
        EXPECT_TRUE(WaitUntil([&] { return !KeptItem(trashed, name).empty(); }, 20s)) << name << " is not kept";
        EXPECT_EQ(Stat(KeptItem(trashed, name)).st_ino, Stat(TrashOf(top) + "/files/" + name).st_ino)
            << name << " is kept by a copy";
    }
    Trash(top + "/work/album");
    ASSERT_TRUE(WaitUntil([&] { return !KeptItem(trashed, "album").empty(); }, 20s)) << "the album is not kept";
    ASSERT_EQ(As({"sh", "-c", "printf ' and more' >> \"$1\" && rm \"$1\"", "sh", top + "/photo-link.jpg"}), 0);
    DeleteFromTrash(top, "album");
    EXPECT_TRUE(KeptIn(top, "Deleted", "album:first and more ")) << KeptBytes(Items(top, "Deleted"));
    StopAgent();
}

// A nearly full exFAT stick, where items are kept by copies: a large folder trashed is not copied
// while its copy would leave the stick less free than its reserve (a twentieth of it here), so
// that the user's own file still fits; once there is room, it is kept, being still in the Trash.
TEST_F(SticksTest, ACopyLeavesTheUserRoomAndIsMadeOnceThereIsRoom) {
    const std::string top = scratch / "STICK", trashed = Items(top, "Trashed");
    UserStick stick(Format::ExFat, scratch / "stick.img", "64M");
    stick.Mount(top, account->user, true);
    Protect(top);
    ASSERT_EQ(As({"sh", "-c", "mkdir -p \"$1\" && head -c 16M /dev/urandom > \"$1/data.bin\"", "sh", top + "/work/big"}),
              0);
    StartAgent();
    ASSERT_TRUE(WaitUntil([&] { return Exists(trashed); }, 20s)) << "not protected";
    // 18 MiB left free: the copy would leave 2 MiB, the user's file of 12 MiB 6.
    struct statvfs volume;
    ASSERT_EQ(statvfs(top.c_str(), &volume), 0);
    const unsigned long long filler = volume.f_bavail * volume.f_frsize - (18ULL << 20);
    ASSERT_EQ(As({"sh", "-c", "head -c \"$1\" /dev/zero > \"$2\"", "sh", std::to_string(filler), top + "/filler"}), 0);

    Trash(top + "/work/big");
    ASSERT_TRUE(WaitUntil([&] { return !KeptItem(trashed, "big").empty(); }, 20s)) << "the folder has no entry";
    EXPECT_FALSE(Exists(KeptItem(trashed, "big") + "/data.bin")) << "copied into the reserve";
    EXPECT_EQ(As({"sh", "-c", "head -c 12M /dev/zero > \"$1\"", "sh", top + "/mine.bin"}), 0)
        << "the user's own file does not fit";

    ASSERT_EQ(As({"rm", "-f", top + "/filler", top + "/mine.bin"}), 0);
    const std::string bytes = ReadFile(TrashOf(top) + "/files/big/data.bin");
    // Looked at again by the scan that follows a quiet while (12 s).
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(KeptItem(trashed, "big") + "/data.bin") == bytes; }, 60s, 500ms))
        << "not kept once there was room";
    StopAgent();
}

// A program that goes on writing in the kept album every 0.3 s, as a download, a cache or a log
// does: the shell loop writes in "$1" and counts its writes in "$2".
struct BusyFolderCase {
    const char *name;
    Place place;
    Format format;
    const char *writes;
    friend void PrintTo(const BusyFolderCase &c, std::ostream *os) { *os << c.name; }
};

class BusyFolder : public KeptAlbum, public ::testing::WithParamInterface<BusyFolderCase> {};

// While the program writes inside the kept album, a file trashed meanwhile is kept within the
// usual wait, and deleted from the Trash it reaches "Deleted", the program writing on.
TEST_P(BusyFolder, WhatIsTrashedMeanwhileIsKeptAndReachesDeleted) {
    const BusyFolderCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(TrashAndKeep(c.place, c.format));
    const std::string id = account->Id(), writes = top + "/work/writes";
    ChildProgram program("/bin/sh", {}, {}, {"--reuid=" + id, "--regid=" + id, "--clear-groups"},
                         {"-c", c.writes, "sh", TrashFolder() + "/files/album", writes});
    ASSERT_TRUE(WaitUntil([&] { return Exists(writes) && std::stoi("0" + ReadFile(writes)) >= 3; }, 20s, 100ms))
        << "the program does not write";

    Write(top + "/work/new.txt", "new");
    Trash(top + "/work/new.txt");
    EXPECT_TRUE(WaitUntil([&] { return RecordedNames(Kept("Trashed")).contains("new.txt"); }, 20s, 100ms))
        << "not kept while the program writes; Trashed: " << KeptBytes(Kept("Trashed"));
    Require(As({"rm", TrashFolder() + "/files/new.txt", TrashFolder() + "/info/new.txt.trashinfo"}) == 0,
            "deleting new.txt from the Trash");
    EXPECT_TRUE(WaitUntil([&] { return RecordedNames(Kept("Deleted")).contains("new.txt"); }, 30s, 100ms))
        << "Deleted: " << KeptBytes(Kept("Deleted"));
    EXPECT_TRUE(program.IsRunning()) << "the program stopped writing";
    StopAgent();
}

INSTANTIATE_TEST_SUITE_P(
    Sticks, BusyFolder,
    ::testing::Values(BusyFolderCase{"home_ext4_new_files", Place::Home, Format::Ext4,
                                     "i=0; while :; do i=$((i+1)); echo $i > \"$1/made-$i\"; echo $i > \"$2\"; "
                                     "sleep 0.3; done"},
                      BusyFolderCase{"stick_exfat_log", Place::Stick, Format::ExFat,
                                     "i=0; while :; do i=$((i+1)); echo $i >> \"$1/log.txt\"; echo $i > \"$2\"; "
                                     "sleep 0.3; done"}),
    [](const auto &info) { return std::string(info.param.name); });

// What the user does inside the kept album while it lies in the Trash.
enum class Change {
    SavedOverByRename,    // as editors save: a new file written beside it, renamed over it
    DeletedThenNamesake,  // deleted, and a new file of its name written there
    DeletedThenRestored,  // deleted, and the album then put back
};
struct FollowCase {
    const char *name;
    Place place;
    Format format;
    Change change;
    friend void PrintTo(const FollowCase &c, std::ostream *os) { *os << c.name; }
};

class FollowedAlbum : public KeptAlbum, public ::testing::WithParamInterface<FollowCase> {};

// Where a birth time vouches for the album (a default ext4 home, an NTFS stick), its entry follows
// it: the photo it kept, replaced or gone from the album, reaches "Deleted" as an entry of its own,
// and the album's entry keeps the new one; emptied, the album joins it there; put back, its entry
// goes.
TEST_P(FollowedAlbum, TheReplacedPhotoReachesDeletedAsAnEntryOfItsOwn) {
    const FollowCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(TrashAndKeep(c.place, c.format));
    const std::string album = TrashFolder() + "/files/album", photo = album + "/photo.jpg";
    switch (c.change) {
    case Change::SavedOverByRename:
        ASSERT_EQ(As({"sh", "-c", "printf %s \"$2\" > \"$1.new\" && mv \"$1.new\" \"$1\"", "sh", photo, kNewPhoto}), 0);
        break;
    case Change::DeletedThenNamesake:
        ASSERT_EQ(As({"rm", photo}), 0);
        Write(photo, kNewPhoto);
        break;
    case Change::DeletedThenRestored:
        ASSERT_EQ(As({"rm", photo}), 0);
        ASSERT_EQ(As({"mv", album, top + "/work/album"}), 0);
        ASSERT_EQ(As({"rm", TrashFolder() + "/info/album.trashinfo"}), 0);
        break;
    }
    const std::string kOldFile = "photo.jpg:" + kOldPhoto;
    const bool restored = c.change == Change::DeletedThenRestored;
    EXPECT_TRUE(WaitUntil([&] { return KeptBytes(Kept("Trashed")) == (restored ? "" : kNewAlbum + " "); }, 40s, 100ms))
        << "Trashed: " << KeptBytes(Kept("Trashed"));
    EXPECT_TRUE(WaitUntil([&] { return KeepsEach(Kept("Deleted"), {kOldFile}); }, 40s, 100ms))
        << "Deleted: " << KeptBytes(Kept("Deleted"));
    if (!restored) {
        EmptyTrash(top);
        EXPECT_TRUE(WaitUntil([&] { return KeepsEach(Kept("Deleted"), {kOldFile, kNewAlbum}); }, 40s, 100ms))
            << "Deleted after emptying: " << KeptBytes(Kept("Deleted"));
    }
    StopAgent();
}

INSTANTIATE_TEST_SUITE_P(
    BirthTimes, FollowedAlbum,
    ::testing::Values(
        FollowCase{"ext4_home_saved_over_by_rename", Place::Home, Format::Ext4, Change::SavedOverByRename},
        FollowCase{"ext4_home_deleted_then_namesake", Place::Home, Format::Ext4, Change::DeletedThenNamesake},
        FollowCase{"ext4_home_deleted_then_restored", Place::Home, Format::Ext4, Change::DeletedThenRestored},
        FollowCase{"ntfs_stick_saved_over_by_rename", Place::Stick, Format::Ntfs, Change::SavedOverByRename},
        FollowCase{"ntfs_stick_deleted_then_namesake", Place::Stick, Format::Ntfs, Change::DeletedThenNamesake},
        FollowCase{"ntfs_stick_deleted_then_restored", Place::Stick, Format::Ntfs, Change::DeletedThenRestored}),
    [](const auto &info) { return std::string(info.param.name); });

// The sum of the sizes of the files below the folder.
uintmax_t FilesSize(const std::string &folder) {
    uintmax_t size = 0;
    for (const auto &file : std::filesystem::recursive_directory_iterator(folder))
        if (file.is_regular_file() && !file.is_symlink()) size += file.file_size();
    return size;
}

// On a 64 MB exFAT stick (kept by copies), a trashed folder of a 6 MiB file, a note and a 4 KiB
// photo; the note appended to three times, the photo rewritten in place three times with its size
// and time put back, each change kept before the next. The items folder grows by what changed:
// the photos replaced reach "Deleted", each as an entry of its own, the note's copy grows with it,
// and no second copy of the folder is made, so the user's own 16 MiB file then fits on the stick.
TEST_F(SticksTest, AFolderKeptOnExFatGrowsByWhatChanged) {
    constexpr uintmax_t kBig = 6 << 20;
    const std::string top = scratch / "STICK";
    UserStick stick(Format::ExFat, scratch / "stick.img", "64M");
    stick.Mount(top, account->user, true);
    Protect(top);
    std::string note = "note\n", photo(4096, 'a');
    Write(top + "/work/box/note.txt", note);
    Write(top + "/work/box/photo.jpg", photo);
    ASSERT_EQ(As({"sh", "-c", "head -c $1 /dev/urandom > \"$2\"", "sh", std::to_string(kBig), top + "/work/box/big.bin"}), 0);
    StartAgent();
    ASSERT_TRUE(WaitUntil([&] { return Exists(Items(top, "Trashed")); }, 20s)) << "not protected";
    Trash(top + "/work/box");
    const std::string box = TrashOf(top) + "/files/box", times = scratch / "photo-times";
    RunOk({"touch", "-r", box + "/photo.jpg", times});
    // One entry keeps the box, with the note and photo as they are now.
    const auto keptAsIs = [&] {
        const std::vector<std::string> entries = Entries(Items(top, "Trashed"));
        const std::string kept = entries.size() == 1 ? Items(top, "Trashed") + "/" + entries[0] + "/box" : "";
        return !kept.empty() && Exists(kept + "/big.bin") && static_cast<uintmax_t>(Stat(kept + "/big.bin").st_size) == kBig &&
               ReadFile(kept + "/note.txt") == note && ReadFile(kept + "/photo.jpg") == photo;
    };
    ASSERT_TRUE(WaitUntil(keptAsIs, 30s, 100ms)) << "the box was not kept";
    std::set<std::string> replaced;
    for (const char next : {'b', 'c', 'd'}) {
        note += std::string("line ") + next + "\n";
        ASSERT_EQ(As({"sh", "-c", "printf %s \"$2\" >> \"$1\"", "sh", box + "/note.txt", std::string("line ") + next + "\n"}), 0);
        EXPECT_TRUE(WaitUntil(keptAsIs, 30s, 100ms)) << "the appended note was not kept";
        replaced.insert("photo.jpg:" + photo);
        photo.assign(4096, next);
        ASSERT_EQ(As({"sh", "-c", "printf %s \"$2\" | dd of=\"$1\" conv=notrunc status=none && touch -r \"$3\" \"$1\"",
                      "sh", box + "/photo.jpg", photo, times}),
                  0);
        EXPECT_TRUE(WaitUntil(keptAsIs, 30s, 100ms)) << "the rewritten photo was not kept";
    }
    EXPECT_TRUE(WaitUntil([&] { return KeepsEach(Items(top, "Deleted"), replaced); }, 30s, 100ms))
        << "Deleted: " << KeptBytes(Items(top, "Deleted"));
    const uintmax_t items = FilesSize(top + "/.Trovemark/" + account->Id());
    EXPECT_LT(items, kBig + (1 << 20)) << "the items folder holds " << items << " bytes";
    EXPECT_EQ(As({"sh", "-c", "head -c 16777216 /dev/zero > \"$1\"", "sh", top + "/work/own.bin"}), 0)
        << "the user's own file did not fit";
    StopAgent();
}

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

// The openings of a folder, counted as they come (the kernel counts one opening twice in a row,
// unread, as one): a check of a Trash with expiry lists its items folder's "Deleted".
class FolderOpenings {
public:
    explicit FolderOpenings(const std::string &folder) : myInotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        Require(inotify_add_watch(myInotify, folder.c_str(), IN_OPEN | IN_ONLYDIR) >= 0, "not watching " + folder);
    }
    ~FolderOpenings() { close(myInotify); }
    FolderOpenings(const FolderOpenings &) = delete;
    FolderOpenings &operator=(const FolderOpenings &) = delete;

    // Reads what came; answers how many openings there were so far.
    int Count() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(myInotify, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(sizeof(inotify_event)) +
                                              reinterpret_cast<const inotify_event *>(buffer + at)->len)
                ++myCount;
        return myCount;
    }
    // Those over the time from now on.
    int Over(std::chrono::milliseconds time) {
        const int before = Count();
        WaitUntil([&] { return Count() < 0; }, time, 100ms);
        return Count() - before;
    }

private:
    int myInotify;
    int myCount = 0;
};

// An ext4 stick whose items folder another account made: the user's protection of it cannot
// start, and is tried again while the stick stays plugged in. The home Trash is checked no more
// often meanwhile than once the stick is gone: over 40 s after the agent's start with the stick,
// and over 40 s after the refresh that its unmount brings, once each, at the timer's refresh
// (every 30 s). Each try was a whole refresh, every 5 s, with a check of the home Trash.
TEST_F(SticksTest, ARefusedStickCostsTheHomeTrashNoCheck) {
    const std::string top = scratch / "STICK", items = account->user.home + "/.TrovemarkItems";
    UserStick stick(Format::Ext4, scratch / "stick.img");
    stick.Mount(top, account->user, true);
    Protect(top);
    MakeDirs(Items(top, ""));
    GiveTo(Items(top, ""), 65534, 0755);
    Write(account->user.home + "/.TrovemarkSettings.plist", SettingsXML({}));
    Require(As({"mkdir", "-p", "-m", "700", items, items + "/Deleted"}) == 0, "making the home's items folder");
    FolderOpenings checks(items + "/Deleted");
    StartAgent();
    ASSERT_TRUE(WaitUntil([&] { return checks.Count() > 0; }, 20s)) << "the home Trash is not protected";
    const int withStick = checks.Over(40s);
    EXPECT_FALSE(Exists(Items(top, "Trashed"))) << "the stick was protected";

    const int before = checks.Count();
    stick.Eject();
    ASSERT_TRUE(WaitUntil([&] { return checks.Count() > before; }, 20s)) << "no refresh for the unmount";
    const int withoutStick = checks.Over(40s);
    EXPECT_LE(withStick, withoutStick) << "the home Trash checked " << withStick << " times beside the stick, "
                                       << withoutStick << " without it";
    StopAgent();
}

// A program of the user's holding every inotify watch the user may still have, as an editor or a
// file-syncing tool watching a large tree does, until it ends: files of its own, each watched
// once in each of its instances (a third of the user's, the rest left to the agent).
class UsedUpWatches {
public:
    UsedUpWatches(uid_t uid, const std::string &folder) {
        constexpr size_t kInstances = 40;
        size_t limit = 8192;
        std::ifstream("/proc/sys/fs/inotify/max_user_watches") >> limit;
        MakeDirs(folder);
        std::vector<std::string> files;
        for (size_t i = 0; i <= limit / kInstances; ++i)
            files.push_back(WriteItem(folder + "/" + std::to_string(i), ""));
        int ready[2], hold[2];
        Require(pipe2(ready, O_CLOEXEC) == 0 && pipe2(hold, O_CLOEXEC) == 0, "no pipes");
        myPid = fork();
        if (myPid == 0) {
            // System calls alone: another thread of the test may have held the allocator's lock.
            close(ready[0]);
            close(hold[1]);  // so that the test's end of it, closed, ends the read below
            char told = 'u';
            if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0 ||
                prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
                told = 'n';
            for (size_t i = 0; i < kInstances && told == 'u'; ++i) {
                const int inotify = inotify_init1(IN_CLOEXEC);
                for (const std::string &file : files) {
                    if (inotify >= 0 && inotify_add_watch(inotify, file.c_str(), IN_DELETE_SELF) >= 0) continue;
                    told = inotify >= 0 && errno == ENOSPC ? 'f' : 'n';
                    break;
                }
            }
            (void)!write(ready[1], &told, 1);
            (void)!read(hold[0], &told, 1);  // until the test ends it
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        myHold = hold[1];
        char told = 0;
        (void)!read(ready[0], &told, 1);
        close(ready[0]);
        if (told != 'f') GiveBack();
        Require(told == 'f', "the user's watches were not used up");
    }
    ~UsedUpWatches() { GiveBack(); }
    UsedUpWatches(const UsedUpWatches &) = delete;
    UsedUpWatches &operator=(const UsedUpWatches &) = delete;

    // The program ends, and its watches are the user's again.
    void GiveBack() {
        if (myPid <= 0) return;
        close(myHold);
        waitpid(std::exchange(myPid, -1), nullptr, 0);
    }

private:
    pid_t myPid = -1;
    int myHold = -1;
};

class UsedUpWatchesTest : public SticksTest {
protected:
    // Trashes a new file of the stick's "work" as the user; whether it is kept in time.
    bool TrashedAndKept(const std::string &top, const std::string &name) const {
        Write(top + "/work/" + name, name);
        const std::string trashed = TrashFromWork(top, name);
        return WaitUntil([&] { return RecordedNames(Items(top, "Trashed")).contains(trashed); }, 30s, 100ms);
    }
    // The lock file held for the items folder of each stick, by the stick's top: the holder
    // writes which folder it keeps, and a held lock cannot be taken.
    std::map<std::string, std::string> HeldLocks(const std::vector<std::string> &tops) const {
        std::map<std::string, std::string> held;
        std::error_code error;
        for (const auto &file :
             std::filesystem::directory_iterator(account->user.home + "/.local/state/trovemark", error)) {
            const int fd = open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            const bool taken = flock(fd, LOCK_EX | LOCK_NB) == 0;
            close(fd);
            const std::string holder = ReadFile(file.path());
            for (const std::string &top : tops)
                if (!taken && holder.ends_with("\n" + top + "/.Trovemark/" + account->Id()))
                    held[top] = file.path().filename();
        }
        return held;
    }
    // Notes a name on the stick, as another agent of the user does.
    void Rename(const std::string &top, const std::string &note) const {
        Write(Items(top, ".Volume.new"), note);
        Require(As({"mv", Items(top, ".Volume.new"), Items(top, "Volume")}) == 0, "renaming " + top);
    }
};

// Another program of the user holds every inotify watch the user may still have, as two exFAT
// sticks are protected without udev's records: each is looked at instead of watched. A renamed
// (its note changed, as another agent of the user does), then B's note copied over A's (the two
// clash, and one takes another name): what is trashed on each after each change is kept, and
// each keeps a lock of its own, A's under its new name. Once the program ends, the agent watches
// the sticks' Trash folders again, and what is trashed then is kept too. Without looks, neither
// stick was protected at all.
TEST_F(UsedUpWatchesTest, RenamedSticksAreKeptUnderTheirNewNames) {
    const std::string a = scratch / "A", b = scratch / "B";
    UserStick first(Format::ExFat, scratch / "a.img"), second(Format::ExFat, scratch / "b.img");
    first.Mount(a, account->user, false);
    second.Mount(b, account->user, false);
    Protect(a);
    Protect(b);
    UsedUpWatches watches(account->user.uid, scratch / "watched");
    StartAgent();
    ASSERT_TRUE(TrashedAndKept(a, "first")) << "A is not protected";
    ASSERT_TRUE(TrashedAndKept(b, "first")) << "B is not protected";
    std::map<std::string, std::string> held;
    ASSERT_TRUE(WaitUntil([&] { return (held = HeldLocks({a, b})).size() == 2; })) << held.size() << " locks held";
    const std::string named = held.at(a);

    Rename(a, "name=id:00112233445566778899aabbccddeeff\ntype=exfat\n");
    EXPECT_TRUE(WaitUntil([&] { return (held = HeldLocks({a, b})).size() == 2 && held.at(a) != named; }, 30s))
        << "A's lock is not held under its new name";
    EXPECT_TRUE(TrashedAndKept(a, "second")) << "not kept under A's new name";

    Rename(a, ReadFile(Items(b, "Volume")));
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(Items(a, "Volume")) != ReadFile(Items(b, "Volume")); }, 30s))
        << "one name for both";
    EXPECT_TRUE(TrashedAndKept(a, "third")) << "A is not protected after the clash";
    EXPECT_TRUE(TrashedAndKept(b, "third")) << "B is not protected after the clash";
    EXPECT_TRUE(WaitUntil([&] { return HeldLocks({a, b}).size() == 2; })) << "a stick's lock is not held";

    watches.GiveBack();
    for (const std::string &top : {a, b}) {
        EXPECT_TRUE(WaitUntil([&] { return WatchesFolder(agent->Pid(), TrashOf(top) + "/files"); }, 30s))
            << top << " is not watched again";
        EXPECT_TRUE(TrashedAndKept(top, "fourth")) << top;
    }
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
// alone kept. A try whose file was not kept before the emptying counts only where its premise
// held: each file trashed within 2 s of its mount, and the agent given time (its threads waited
// for a processor no more than twice as long as they ran, or a second); on a machine loaded far
// beyond the case's own busy processes, a keep has come 12 s after the mount.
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
    // One try; `unmet` tells why its premise did not hold, where it did not.
    const auto plugTrashAndEmpty = [&](int i, std::string &unmet) {
        std::vector<Plug> plugs;
        plugs.push_back({stickTop, std::make_unique<UserStick>(stick, scratch / "a.img")});
        if (copy) plugs.push_back({copyTop, std::make_unique<UserStick>(*copy, scratch / "b.img")});
        if (c.plugged == Plugged::CopyThenStick) std::swap(plugs[0], plugs[1]);
        StartAgent();
        ASSERT_TRUE(WaitUntil([&] { return OpenedALock(agent->Pid()); }, 20s)) << "the agent did not start";
        const ProcessorTime agentTime(agent->Pid());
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
        const ProcessorTime::Spent spent = agentTime.Since();
        // A file kept in time was kept whatever the premise; one that was not tells of the
        // product only where the premise held.
        const bool keptAll = std::all_of(plugs.begin(), plugs.end(), [](const Plug &plug) { return plug.kept; });
        if (!keptAll) unmet = spent.WhyStarved();
        for (const Plug &plug : plugs)
            if (const auto after = plug.trashedAt - plug.mounted; !keptAll && unmet.empty() && after > 2s)
                unmet = plug.top + " was trashed " +
                        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(after).count()) +
                        " ms after its mount";
        for (Plug &plug : plugs) {
            if (c.plugged == Plugged::StickAlone)
                DeleteFromTrash(plug.top, plug.trashed);
            else
                Empty(plug.top);
        }
        for (Plug &plug : plugs) {
            if (unmet.empty()) {
                EXPECT_TRUE(ReachesDeleted(plug.top, plug.trashed, 5min)) << plug.top << " lost " << plug.trashed;
            }
            std::cout << c.name << " try " << i << ": " << plug.top << " kept "
                      << (plug.kept ? std::to_string(plug.kept->count()) + " ms" : std::string("not"))
                      << " after its mount, trashed "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(plug.trashedAt - plug.mounted).count()
                      << " ms after it; till the emptying the agent ran " << spent.ran.count() << " ms and waited "
                      << spent.waited.count() << " ms for a processor\n";
            slowest = std::max(slowest, plug.kept.value_or(5s));
        }
        StopAgent();
    };
    for (int i = 0; i < Tries() && !HasFailure(); ++i) {
        SCOPED_TRACE("try " + std::to_string(i));
        const bool counted = TryWhilePremiseFails(
            std::string(c.name) + " try " + std::to_string(i),
            [&] {
                std::string unmet;
                plugTrashAndEmpty(i, unmet);
                return unmet;
            },
            3);
        if (!counted) break;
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
