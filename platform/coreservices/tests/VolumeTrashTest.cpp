// Items of a real volume (an ext4 image loop-mounted in a private mount namespace, or an NTFS
// image served through FUSE) go to the volume's own Trash, which trash-cli reads and restores
// from; a mount point stays where it is.
#include <CoreServices/Files.h>

#include "ChildProcess.h"
#include "TestSupport.h"
#include "TrashedPath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using namespace testsupport;

namespace {

std::string PathLine(const std::string &info) {
    const size_t start = info.find("\nPath=");
    if (start == std::string::npos) return {};
    return info.substr(start + 1, info.find('\n', start + 1) - start - 1);
}

std::string NamesIn(const std::string &folder) {
    std::set<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.insert(entry->d_name);
        closedir(dir);
    }
    std::string text;
    for (const std::string &name : names) text += (text.empty() ? "" : " ") + name;
    return text;
}

// The Trash folder (files/) that the File Manager gives for the volume mounted at `root`.
std::string TrashFolderOfVolume(const std::string &root) {
    FSVolumeRefNum volume = 0;
    FSRef folder{};
    for (FSVolumeIndex index = 1;
         FSGetVolumeInfo(kFSInvalidVolumeRefNum, index, &volume, kFSVolInfoNone, nullptr, nullptr, &folder) != nsvErr;
         ++index) {
        if (std::string(folder.path) != root) continue;
        if (FSFindFolder(volume, kTrashFolderType, kCreateFolder, &folder) != noErr) return "no Trash";
        return folder.path;
    }
    return "not listed";
}

std::string MovedInto(const std::string &item, const std::string &folder) {
    char *target = nullptr;
    const OSStatus status = FSPathMoveObjectSync(item.c_str(), folder.c_str(), nullptr, &target, 0);
    std::string answer = status == noErr && target ? target : "error " + std::to_string(status);
    std::free(target);
    return answer;
}

class VolumeTrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    }

    TempHome myHome;
    TempDir myDir;
    const std::string myUid = std::to_string(getuid());
};

TEST_F(VolumeTrashTest, AnItemGoesToTheTrashOfItsVolume) {
    const std::string volume = myDir / "volume";
    const Report report = RunInChild([&] {
        EnterPrivateMountNamespace();
        MountExt4(myDir / "volume.img", volume);
        MakeDirs(volume + "/sub");
        WriteFile(volume + "/sub/item", "on the volume");
        Report r;
        r["target"] = TrashedPath(volume + "/sub/item");
        r["path line"] = PathLine(ReadFile(volume + "/.Trash-" + myUid + "/info/item.trashinfo"));
        r["list"] = testsupport::Run({"trash-list"}).output;
        r["restore"] = std::to_string(testsupport::Run({"trash-restore", volume}, "0\n").status);
        r["restored"] = ReadFile(volume + "/sub/item");
        r["home trash used"] = std::to_string(Exists(myHome.TrashFiles() + "/item"));

        // A shared sticky .Trash at the top takes over with a folder per user.
        MakeDirs(volume + "/.Trash");
        chmod((volume + "/.Trash").c_str(), 01777);
        r["shared target"] = TrashedPath(volume + "/sub/item");
        return r;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("target"), volume + "/.Trash-" + myUid + "/files/item");
    // Relative to the top of the volume, so it holds wherever the volume is mounted.
    EXPECT_EQ(report.at("path line"), "Path=sub/item");
    EXPECT_NE(report.at("list").find(" " + volume + "/sub/item"), std::string::npos) << report.at("list");
    EXPECT_EQ(report.at("restore"), "0");
    EXPECT_EQ(report.at("restored"), "on the volume");
    EXPECT_EQ(report.at("home trash used"), "0");
    EXPECT_EQ(report.at("shared target"), volume + "/.Trash/" + myUid + "/files/item");
}

TEST_F(VolumeTrashTest, AnItemWhoseVolumeTrashIsRefusedStaysWhereItIs) {
    const std::string volume = myDir / "volume";
    const Report report = RunInChild([&] {
        EnterPrivateMountNamespace();
        MountExt4(myDir / "volume.img", volume);
        WriteFile(volume + "/item", "stays");
        symlink(myDir.Path().c_str(), (volume + "/.Trash-" + myUid).c_str());
        Report r;
        r["target"] = TrashedPath(volume + "/item");
        r["stayed"] = ReadFile(volume + "/item");
        r["home trash used"] = std::to_string(Exists(myHome.TrashFiles() + "/item"));
        return r;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("target"), "error " + std::to_string(permErr));
    EXPECT_EQ(report.at("stayed"), "stays");
    EXPECT_EQ(report.at("home trash used"), "0");
    EXPECT_FALSE(Exists(myDir / "files"));
}

// Through FUSE, renameat2 answers EINVAL to RENAME_NOREPLACE (and fusefat makes no hard
// links); the moves still never replace an item, and trash-cli still reads what they wrote.
TEST_F(VolumeTrashTest, AFuseVolumeTakesItemsWithoutReplacingAny) {
    if (const std::string why = WhyNoFuseMounts(); !why.empty()) GTEST_SKIP() << why;
    for (const FuseKind kind : {FuseKind::Ntfs, FuseKind::Fat}) {
        const std::string name = kind == FuseKind::Ntfs ? "ntfs" : "fat";
        const std::string volume = myDir / name;
        const std::string trash = volume + "/.Trash-" + myUid;
        const Report report = RunInChild([&] {
            EnterPrivateMountNamespace();
            const FuseVolume mounted(kind, myDir / (name + ".img"), volume);
            WriteItem(volume + "/sub/item", "first");
            WriteItem(volume + "/sub/folder/inner/file", "in a folder");
            WriteItem(volume + "/sub/note", "a note");
            Report r;
            r["file"] = TrashedPath(volume + "/sub/item");
            r["folder"] = TrashedPath(volume + "/sub/folder");
            r["note"] = TrashedPath(volume + "/sub/note");
            WriteFile(volume + "/sub/item", "second");
            r["second file"] = TrashedPath(volume + "/sub/item");
            r["info"] = NamesIn(trash + "/info");
            r["list"] = testsupport::Run({"trash-list"}).output;
            r["restore"] = std::to_string(testsupport::Run({"trash-restore", volume + "/sub/note"}, "0\n").status);
            r["restored"] = ReadFile(volume + "/sub/note");

            // Sent back to the Trash as a recovery does: into files/, never over an item there.
            // Only the NTFS server calls itself a block file system, so only it is a volume.
            const std::string files = kind == FuseKind::Ntfs ? TrashFolderOfVolume(volume) : trash + "/files";
            r["trash folder"] = files;
            r["sent back"] = MovedInto(WriteItem(volume + "/back", "back"), files);
            MakeDirs(volume + "/box");
            r["sent back folder"] = MovedInto(volume + "/box", files);
            WriteFile(volume + "/item", "third");
            r["over an item"] = MovedInto(volume + "/item", files);
            r["kept"] = ReadFile(files + "/item") + ", " + ReadFile(volume + "/item");
            return r;
        });
        ASSERT_FALSE(report.contains("error")) << name << ": " << report.at("error");
        EXPECT_EQ(report.at("file"), trash + "/files/item");
        EXPECT_EQ(report.at("folder"), trash + "/files/folder");
        EXPECT_EQ(report.at("second file"), trash + "/files/item.2");
        EXPECT_EQ(report.at("note"), trash + "/files/note");
        EXPECT_EQ(report.at("info"), "folder.trashinfo item.2.trashinfo item.trashinfo note.trashinfo");
        EXPECT_NE(report.at("list").find(" " + volume + "/sub/item\n"), std::string::npos) << report.at("list");
        EXPECT_NE(report.at("list").find(" " + volume + "/sub/folder\n"), std::string::npos) << report.at("list");
        EXPECT_EQ(report.at("restore"), "0") << name;
        EXPECT_EQ(report.at("restored"), "a note") << name;
        EXPECT_EQ(report.at("trash folder"), trash + "/files");
        EXPECT_EQ(report.at("sent back"), trash + "/files/back");
        EXPECT_EQ(report.at("sent back folder"), trash + "/files/box");
        EXPECT_EQ(report.at("over an item"), "error " + std::to_string(dupFNErr)) << name;
        EXPECT_EQ(report.at("kept"), "first, third") << name;
    }
}

// A mount point cannot go to a Trash: nothing is made on the file system it is mounted on,
// neither a volume's Trash nor the home Trash.
TEST_F(VolumeTrashTest, AMountPointIsRefusedBeforeAnythingIsMade) {
    const std::string volume = myDir / "volume";
    const Report report = RunInChild([&] {
        EnterPrivateMountNamespace();
        MountExt4(myDir / "volume.img", volume);
        MountExt4(myDir / "inner.img", volume + "/inner");
        WriteFile(volume + "/inner/kept", "kept");
        Report r;
        r["inner"] = TrashedPath(volume + "/inner");
        r["volume"] = TrashedPath(volume);
        r["on the volume"] = NamesIn(volume);
        r["beside the volume"] = NamesIn(myDir.Path());
        r["kept"] = ReadFile(volume + "/inner/kept");
        return r;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("inner"), "error " + std::to_string(fBsyErr));
    EXPECT_EQ(report.at("volume"), "error " + std::to_string(fBsyErr));
    EXPECT_EQ(report.at("on the volume"), "inner lost+found");
    EXPECT_EQ(report.at("beside the volume"), "inner.img volume volume.img");
    EXPECT_EQ(report.at("kept"), "kept");
    EXPECT_FALSE(Exists(myHome.Trash()));
}

}  // namespace
