// What names a volume for long, on real mounts in a private mount namespace: a file system is
// told from the one mounted before it through the same device, with or without the kernel's
// unique mount IDs; and whether its inode numbers last is told by its type, not by FUSE.
#include <CoreServices/Files.h>

#include "ChildProcess.h"
#include "FileIdentity.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>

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
            const CommandResult loop = testsupport::Run({"losetup", "--find", "--show", image});
            if (loop.status != 0) throw std::runtime_error("losetup failed: " + loop.output);
            const std::string device = FirstLine(loop.output);
            Report r;
            for (const std::string which : {"first", "second"}) {
                RunOrThrow({"mkfs.ext4", "-q", "-F", device});
                r[which + " uuid"] = "uuid:" + UUIDOf(device);
                RunOrThrow({"mount", device, stick});
                r[which + " name"] = LastingName(stick);
                r[which + " mount"] = MountIDOf(stick);
                RunOrThrow({"umount", stick});
            }
            testsupport::Run({"losetup", "-d", device});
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

TEST_P(VolumeNote, OnlyTheUsersOwnNoteNamesTheVolume) {
    if (const std::string why = WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const Report report = RunInChild([&] {
        EnterPrivateMountNamespace();
        HideUdevDatabase();
        const std::string top = dir / "volume";
        MountExt4(dir / "volume.img", top);
        const std::string folder = top + "/.Trovemark/" + std::to_string(kOtherUser);
        MakeDirs(folder);
        if (chmod((top + "/.Trovemark").c_str(), 01777) != 0 || chown(folder.c_str(), kOtherUser, kOtherUser) != 0 ||
            chmod(dir.Path().c_str(), 0755) != 0)
            throw std::runtime_error("making the user's folder");
        GetParam().make(top);
        return RunInChild([&] {
            BecomeUser(kOtherUser, kOtherUser);
            return Report{{"name", LastingName(top)}};
        });
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("name").starts_with("id:noted:"), GetParam().read) << report.at("name");
}

// A note as the user's agent writes it, then changed by root to make the case.
void WriteNoteOfUser(const std::string &path) {
    WriteFile(path, "name=id:noted\ntype=ext4\n");
    if (chown(path.c_str(), kOtherUser, kOtherUser) != 0) throw std::runtime_error("chown");
}

std::string NoteOf(const std::string &top) {
    return top + "/.Trovemark/" + std::to_string(kOtherUser) + "/Volume";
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

}  // namespace
