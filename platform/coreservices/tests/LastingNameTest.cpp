// What names a volume for long, on real mounts in a private mount namespace: a file system is
// told from the one mounted before it through the same device, with or without the kernel's
// unique mount IDs; whether its inode numbers last is told by its type, not by FUSE; and a note
// on a stick never takes the name of another volume from it.
#include <CoreServices/Files.h>

#include "ChildProcess.h"
#include "FileIdentity.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace testsupport;

namespace {

constexpr unsigned kOtherUser = 65534;

std::string LastingName(const std::string &folder) {
    char *name = nullptr;
    const OSErr status = TMCopyLastingFolderName(folder.c_str(), &name);
    std::string answer = status == noErr && name ? name : "error " + std::to_string(status);
    std::free(name);
    return answer;
}

std::string FirstLine(const std::string &text) {
    return text.substr(0, text.find('\n'));
}

// As the superblock tells it, whatever udev and libblkid's cache say.
std::string UUIDOf(const std::string &deviceOrImage) {
    return FirstLine(testsupport::Run({"blkid", "-p", "-s", "UUID", "-o", "value", deviceOrImage}).output);
}

std::string MountIDOf(const std::string &folder) {
    struct statx sx;
    return statx(AT_FDCWD, folder.c_str(), 0, STATX_MNT_ID, &sx) == 0 ? std::to_string(sx.stx_mnt_id) : "none";
}

// A stick unmounted and another one mounted at the same place through the same device (here
// the device made anew): the second gets the first one's device number and, as a rule, its
// plain mount ID, which is all that kernels before 6.8 tell a mount by.
TEST(LastingName, AFileSystemMountedAfterAnotherThroughTheSameDeviceIsToldFromIt) {
    if (const std::string why = WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    bool mountIDReused = false;
    for (const bool unique : {true, false}) {
        const Report report = RunInChild([&] {
            EnterPrivateMountNamespace();
            coreservices::SetUniqueMountIDsForTesting(unique);
            const std::string image = dir / "stick.img", stick = dir / "STICK";
            RunOrThrow({"truncate", "-s", "8M", image});
            MakeDirs(stick);
            const LoopDevice device(image);
            Report r;
            for (const std::string which : {"first", "second"}) {
                RunOrThrow({"mkfs.ext4", "-q", "-F", device});
                r[which + " uuid"] = "uuid:" + UUIDOf(device);
                RunOrThrow({"mount", device, stick});
                r[which + " name"] = LastingName(stick);
                r[which + " mount"] = MountIDOf(stick);
                RunOrThrow({"umount", stick});
            }
            return r;
        });
        ASSERT_FALSE(report.contains("error")) << report.at("error");
        const std::string kernel = unique ? "unique mount IDs" : "no unique mount IDs";
        EXPECT_NE(report.at("first uuid"), report.at("second uuid")) << kernel;
        EXPECT_EQ(report.at("first name"), report.at("first uuid") + ":/") << kernel;
        EXPECT_EQ(report.at("second name"), report.at("second uuid") + ":/") << kernel;
        mountIDReused = mountIDReused || report.at("first mount") == report.at("second mount");
    }
    if (!mountIDReused) GTEST_SKIP() << "the kernel gave the second mount another ID: the reuse was not tried";
}

struct NodeIDCase {
    const char *name;
    std::optional<FuseKind> fuse;  // none: ext4 through the kernel
    bool keepsNodeIDs;
    // Asked by a user who may not read the device, with udev's record of it, as on a desktop.
    bool asUser = false;
};

class VolumeFacts : public ::testing::TestWithParam<NodeIDCase> {};

// exFAT through FUSE is "fuseblk" as NTFS is: only the file system on the device tells them
// apart. Its name is told to every user, as its UUID.
TEST_P(VolumeFacts, InodeNumbersAreTrustedByTypeAndTheNameIsTheUUID) {
    const NodeIDCase &c = GetParam();
    if (const std::string why = c.fuse ? WhyNoFuseMounts() : WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const Report report = RunInChild([&] {
        EnterPrivateMountNamespace();
        const std::string volume = dir / "volume";
        std::optional<FuseVolume> fuse;
        if (c.fuse)
            fuse.emplace(*c.fuse, dir / "volume.img", volume);
        else
            MountExt4(dir / "volume.img", volume);
        MakeDirs(volume + "/folder");
        const std::string uuid = UUIDOf(dir / "volume.img");
        const auto ask = [&] {
            return Report{{"volume", std::to_string(TMVolumeKeepsNodeIDs(volume.c_str()))},
                          {"folder", std::to_string(TMVolumeKeepsNodeIDs((volume + "/folder").c_str()))},
                          {"name", LastingName(volume + "/folder")},
                          {"uuid", uuid}};
        };
        if (!c.asUser) return ask();
        struct stat st;
        if (stat(volume.c_str(), &st) != 0 || chmod(dir.Path().c_str(), 0755) != 0)
            throw std::runtime_error("opening the volume to others");
        HideUdevDatabase();
        RecordAsUdevDoes(st.st_dev, uuid, "exfat");
        return RunInChild([&] {
            BecomeUser(kOtherUser, kOtherUser);
            return ask();
        });
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("name"), "uuid:" + report.at("uuid") + ":/folder");
    EXPECT_EQ(report.at("volume"), c.keepsNodeIDs ? "1" : "0");
    EXPECT_EQ(report.at("folder"), c.keepsNodeIDs ? "1" : "0");
}

INSTANTIATE_TEST_SUITE_P(FileSystems, VolumeFacts,
                         ::testing::Values(NodeIDCase{"ext4", std::nullopt, true},
                                           NodeIDCase{"ntfs_fuse", FuseKind::Ntfs, true},
                                           NodeIDCase{"exfat_fuse", FuseKind::ExFat, false},
                                           NodeIDCase{"exfat_fuse_as_user", FuseKind::ExFat, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// What a note on the volume may be for a user who cannot read the device and has no udev
// database: only a regular file of this user's, in this user's own folder, is read.
struct NoteCase {
    const char *name;
    // Run as root on the volume's top, to make the note (or what stands in its place).
    std::function<void(const std::string &top)> make;
    bool read;
};

class VolumeNote : public ::testing::TestWithParam<NoteCase> {};

// The user's folder of ".Trovemark" at the volume's top, made by root as the agent makes it,
// with the way to it open to the user.
void MakeUsersFolder(const std::string &top, const TempDir &dir) {
    const std::string folder = top + "/.Trovemark/" + std::to_string(kOtherUser);
    MakeDirs(folder);
    if (chmod((top + "/.Trovemark").c_str(), 01777) != 0 || chown(folder.c_str(), kOtherUser, kOtherUser) != 0 ||
        chmod(dir.Path().c_str(), 0755) != 0)
        throw std::runtime_error("making the user's folder");
}

// A note as the user's agent writes it.
void WriteNoteOfUser(const std::string &path, const std::string &text = "name=id:noted\ntype=ext4\n") {
    WriteFile(path, text);
    if (chown(path.c_str(), kOtherUser, kOtherUser) != 0) throw std::runtime_error("chown");
}

std::string NoteOf(const std::string &top) {
    return top + "/.Trovemark/" + std::to_string(kOtherUser) + "/Volume";
}

// udev's record of the device of the ext4 volume mounted there, telling the UUID.
void RecordAsUdevDoesOf(const std::string &top, const std::string &uuid) {
    struct stat st;
    if (stat(top.c_str(), &st) != 0) throw std::runtime_error("stat " + top);
    RecordAsUdevDoes(st.st_dev, uuid, "ext4");
}

TEST_P(VolumeNote, OnlyTheUsersOwnNoteNamesTheVolume) {
    if (const std::string why = WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const Report report = RunInChild([&] {
        EnterPrivateMountNamespace();
        HideUdevDatabase();
        const std::string top = dir / "volume";
        MountExt4(dir / "volume.img", top);
        MakeUsersFolder(top, dir);
        GetParam().make(top);
        return RunInChild([&] {
            BecomeUser(kOtherUser, kOtherUser);
            return Report{{"name", LastingName(top)}};
        });
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("name").starts_with("id:noted:"), GetParam().read) << report.at("name");
}

INSTANTIATE_TEST_SUITE_P(
    Notes, VolumeNote,
    ::testing::Values(NoteCase{"the_users_own", [](const std::string &top) { WriteNoteOfUser(NoteOf(top)); }, true},
                      NoteCase{"another_users",
                               [](const std::string &top) {
                                   WriteNoteOfUser(NoteOf(top));
                                   if (chown(NoteOf(top).c_str(), 0, 0) != 0) throw std::runtime_error("chown");
                               },
                               false},
                      NoteCase{"a_link_to_a_note",
                               [](const std::string &top) {
                                   WriteNoteOfUser(top + "/elsewhere");
                                   if (symlink((top + "/elsewhere").c_str(), NoteOf(top).c_str()) != 0 ||
                                       lchown(NoteOf(top).c_str(), kOtherUser, kOtherUser) != 0)
                                       throw std::runtime_error("symlink");
                               },
                               false},
                      NoteCase{"in_a_folder_of_another_user",
                               [](const std::string &top) {
                                   WriteNoteOfUser(NoteOf(top));
                                   const std::string folder = top + "/.Trovemark/" + std::to_string(kOtherUser);
                                   if (chown(folder.c_str(), 0, 0) != 0) throw std::runtime_error("chown");
                               },
                               false}),
    [](const auto &info) { return std::string(info.param.name); });

// A stick whose device tells no UUID (no udev record, a device the user may not read) with a
// note naming the UUID that another volume mounted now tells (the home's, say: the note came
// with files copied from it). Whichever is learnt first, the other volume keeps its name, and
// the stick takes a name made up for it, noted on it before it is used.
class NoteNamingAnotherVolume : public ::testing::TestWithParam<bool> {};

TEST_P(NoteNamingAnotherVolume, NeverTakesTheNameThatTheOtherDeviceTells) {
    if (const std::string why = WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    const bool stickFirst = GetParam();
    TempDir dir;
    const Report report = RunInChild([&] {
        EnterPrivateMountNamespace();
        HideUdevDatabase();
        const std::string home = dir / "home", stick = dir / "stick";
        MountExt4(dir / "home.img", home);
        MountExt4(dir / "stick.img", stick);
        const std::string uuid = UUIDOf(dir / "home.img");
        RecordAsUdevDoesOf(home, uuid);
        MakeUsersFolder(stick, dir);
        WriteNoteOfUser(NoteOf(stick), "name=uuid:" + uuid + "\ntype=ext4\n");
        return RunInChild([&] {
            BecomeUser(kOtherUser, kOtherUser);
            Report r{{"uuid", uuid}};
            for (const std::string &which : stickFirst ? std::vector{stick, home} : std::vector{home, stick})
                r[which == stick ? "stick" : "home"] = LastingName(which);
            r["note"] = ReadFile(NoteOf(stick));
            return r;
        });
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    const std::string stick = report.at("stick");
    EXPECT_EQ(report.at("home"), "uuid:" + report.at("uuid") + ":/");
    EXPECT_TRUE(stick.starts_with("id:")) << stick;
    EXPECT_EQ(report.at("note"), "name=" + stick.substr(0, stick.rfind(":/")) + "\ntype=ext4\n");
}

INSTANTIATE_TEST_SUITE_P(Order, NoteNamingAnotherVolume, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "stick_first" : "other_first"; });

// A volume and its clone, block for block (its note included), mounted one after the other,
// learnt at the same moment by several agents of the user (processes of their own), half of them
// the clone first: the original keeps its name, and the agents, each of which may make up one
// for the clone, all end with the same, the one noted on it.
TEST(LastingName, AgentsThatLearnACloneAtOnceAllGoByOneNameForIt) {
    if (const std::string why = WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    constexpr int kAgents = 6;
    TempDir dir;
    const Report report = RunInChild([&] {
        EnterPrivateMountNamespace();
        HideUdevDatabase();
        const std::string original = dir / "original", clone = dir / "clone";
        MountExt4(dir / "original.img", original);
        const std::string uuid = UUIDOf(dir / "original.img");
        MakeUsersFolder(original, dir);
        WriteNoteOfUser(NoteOf(original), "name=uuid:" + uuid + "\ntype=ext4\n");
        RunOrThrow({"umount", original});
        RunOrThrow({"cp", dir / "original.img", dir / "clone.img"});
        MakeDirs(clone);
        for (const std::string &top : {original, clone}) {
            RunOrThrow({"mount", "-o", "loop", top + ".img", top});
            RecordAsUdevDoesOf(top, uuid);
        }
        const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        std::vector<std::function<Report()>> agents;
        for (int i = 0; i < kAgents; ++i)
            agents.emplace_back([&, i] {
                BecomeUser(kOtherUser, kOtherUser);
                std::this_thread::sleep_until(start);
                Report r;
                for (const std::string &top : i % 2 ? std::vector{clone, original} : std::vector{original, clone})
                    r[top == clone ? "clone" : "original"] = LastingName(top);
                return r;
            });
        const std::vector<Report> learnt = RunInChildren(agents);
        Report r{{"uuid", uuid}, {"note", ReadFile(NoteOf(clone))}};
        for (int i = 0; i < kAgents; ++i)
            for (const auto &[name, value] : learnt[static_cast<size_t>(i)]) r[name + std::to_string(i)] = value;
        return r;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    const std::string clone = report.at("clone0");
    EXPECT_TRUE(clone.starts_with("id:")) << clone;
    EXPECT_EQ(report.at("note"), "name=" + clone.substr(0, clone.rfind(":/")) + "\ntype=ext4\n");
    for (int i = 0; i < kAgents; ++i) {
        EXPECT_EQ(report.at("original" + std::to_string(i)), "uuid:" + report.at("uuid") + ":/") << i;
        EXPECT_EQ(report.at("clone" + std::to_string(i)), clone) << i;
    }
}

}  // namespace
