// Volumes from a mount table fed through the test hook: what counts as a volume, reference
// numbers, when a volume came, URLs, flags, and the Trash folder of the user on a volume.
#include <CoreServices/Files.h>

#include "TestSupport.h"
#include "Volumes.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

using namespace testsupport;

namespace {

// Answers the device of the file system holding path as "major:minor", the form a mount-table line
// uses; if stat fails, st stays zeroed and the answer is "0:0".
std::string DeviceText(const std::string &path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
}

// One volume as the index walk sees it: its reference number, the path of its root FSRef, and its
// volume flags.
struct Found {
    FSVolumeRefNum refNum;
    std::string path;
    UInt16 flags;
};

class VolumeTest : public ::testing::Test {
protected:
    // Clears the fed mount table, so later tests read the real one again.
    void TearDown() override { coreservices::SetMountInfoForTesting(std::nullopt); }

    // Makes a folder in the test's temporary directory and answers its path, for use as a mount
    // point.
    std::string Folder(const std::string &name) {
        MakeDirs(myDir / name);
        return myDir / name;
    }
    // A mount-table line; the mount point is escaped as the kernel does it.
    static std::string Line(int id, const std::string &device, const std::string &root, const std::string &mountPoint,
                            const std::string &options, const std::string &type, const std::string &source) {
        std::string escaped;
        // Each space becomes the octal escape \040 and every other character stays, so "read only"
        // becomes "read\040only".
        for (char c : mountPoint) escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
        // Fields in order: mount ID, parent ID 1, major:minor, root inside the file system, mount
        // point, options, one optional field, the "-" separator, type, source and super options.
        return std::to_string(id) + " 1 " + device + " " + root + " " + escaped + " " + options +
               " shared:1 - " + type + " " + source + " rw\n";
    }
    // Every volume by index, until the index past the last.
    static std::vector<Found> Volumes() {
        std::vector<Found> found;
        // Indexes start at 1; nsvErr past the last volume ends the walk, and any other status
        // fails the test but still pushes the entry.
        for (FSVolumeIndex index = 1;; ++index) {
            FSVolumeRefNum refNum = 0;
            FSVolumeInfo info{};
            FSRef root;
            const OSErr status =
                FSGetVolumeInfo(kFSInvalidVolumeRefNum, index, &refNum, kFSVolInfoFlags | kFSVolInfoSizes, &info, nullptr, &root);
            if (status == nsvErr) break;
            EXPECT_EQ(status, noErr);
            // Sizes are asked for too, so every listed volume must report a nonzero total.
            EXPECT_GT(info.totalBytes, 0u);
            found.push_back({refNum, root.path, info.flags});
        }
        return found;
    }
    static std::string TrashFiles(FSVolumeRefNum refNum, Boolean create = kCreateFolder) {
        FSRef ref;
        const OSErr status = FSFindFolder(refNum, kTrashFolderType, create, &ref);
        return status == noErr ? std::string(ref.path) : "error " + std::to_string(status);
    }

    TempHome myHome;
    TempDir myDir;
    const std::string myUid = std::to_string(getuid());
};

// Of these lines only /, data and read only are expected to be listed: the others are not local
// block devices at their root, repeat the device 8:17 already listed, share the device of the home
// folder, or have a file as their source.
TEST_F(VolumeTest, OnlyLocalBlockFileSystemsAtTheirRootAreVolumes) {
    // The file system of the home folder is not a volume: put the home folder on /proc's.
    setenv("HOME", "/proc", 1);
    // Folder names with a space check that the \040 escape is undone.
    const std::string data = Folder("data"), readOnly = Folder("read only");
    coreservices::SetMountInfoForTesting(
        Line(21, DeviceText("/"), "/", "/", "rw", "ext4", "/dev/vda") +
        Line(30, "8:17", "/", data, "rw,relatime", "ext4", "/dev/sdb1") +
        Line(31, "8:18", "/", readOnly, "ro", "vfat", "/dev/sdb2") +
        Line(32, "0:40", "/", Folder("tmp"), "rw", "tmpfs", "tmpfs") +
        Line(33, "0:41", "/", Folder("nfs"), "rw", "nfs4", "server:/export") +
        Line(34, "0:42", "/", Folder("sshfs"), "rw", "fuse.sshfs", "host:") +
        Line(35, "0:43", "/", Folder("overlay"), "rw", "overlay", "overlay") +
        Line(36, "0:44", "/", Folder("proc"), "rw", "proc", "proc") +
        Line(37, "8:17", "/sub", Folder("bind"), "rw", "ext4", "/dev/sdb1") +
        Line(38, "8:17", "/", Folder("again"), "rw", "ext4", "/dev/sdb1") +
        Line(39, DeviceText("/proc"), "/", Folder("home"), "rw", "ext4", "/dev/sdc1") +
        Line(40, "8:19", "/", Folder("image"), "rw", "ext4", "/tmp/disk.img") +
        "a line that is no mount\n");

    const std::vector<Found> volumes = Volumes();
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(volumes[0].path, "/");
    // The startup volume carries only the default-volume flags; the "ro" option alone gives read
    // only the software-locked flag.
    EXPECT_EQ(volumes[0].flags, kFSVolFlagDefaultVolumeMask);
    EXPECT_EQ(volumes[1].path, data);
    EXPECT_EQ(volumes[1].flags, 0);
    EXPECT_EQ(volumes[2].path, readOnly);
    EXPECT_EQ(volumes[2].flags, kFSVolFlagSoftwareLockedMask);
    // Reference numbers are negative and differ from volume to volume.
    for (const Found &volume : volumes) EXPECT_LT(volume.refNum, 0);
    EXPECT_NE(volumes[0].refNum, volumes[1].refNum);
    EXPECT_NE(volumes[1].refNum, volumes[2].refNum);

    FSVolumeRefNum refNum = 0;
    // Index 0 with no reference number names no volume, so the answer is paramErr.
    EXPECT_EQ(FSGetVolumeInfo(kFSInvalidVolumeRefNum, 0, &refNum, kFSVolInfoNone, nullptr, nullptr, nullptr), paramErr);
}

TEST_F(VolumeTest, AReferenceNumberLastsWhileMountedAndIsNeverReused) {
    const std::string data = Folder("data");
    const std::string withData = Line(30, "8:17", "/", data, "rw", "ext4", "/dev/sdb1");
    const std::string other = Line(31, "8:18", "/", Folder("other"), "rw", "xfs", "/dev/sdb2");
    coreservices::SetMountInfoForTesting(withData + other);
    // Listing twice while the volume stays mounted gives the same number.
    const FSVolumeRefNum first = Volumes().at(0).refNum;
    EXPECT_EQ(Volumes().at(0).refNum, first);

    FSVolumeRefNum actual = 0;
    FSVolumeInfo info{};
    // With index 0 the lookup goes by reference number and answers that same number back.
    ASSERT_EQ(FSGetVolumeInfo(first, 0, &actual, kFSVolInfoSizes, &info, nullptr, nullptr), noErr);
    EXPECT_EQ(actual, first);
    EXPECT_GT(info.freeBytes, 0u);

    // Dropping the data line is how an unmount is shown; the next call rereads the table.
    coreservices::SetMountInfoForTesting(other);
    EXPECT_EQ(FSGetVolumeInfo(first, 0, &actual, kFSVolInfoNone, nullptr, nullptr, nullptr), nsvErr);
    CFURLRef url = nullptr;
    EXPECT_EQ(FSCopyURLForVolume(first, &url), nsvErr);
    EXPECT_EQ(url, nullptr);
    // The Trash lookup by a gone number fails as the volume lookup does.
    EXPECT_EQ(TrashFiles(first), "error " + std::to_string(nsvErr));

    // Mounted again at the same place: a new number.
    coreservices::SetMountInfoForTesting(withData + other);
    // Same device, source and path as before, yet the reference number must differ from first.
    const FSVolumeRefNum again = Volumes().at(0).refNum;
    EXPECT_LT(again, 0);
    EXPECT_NE(again, first);
}

// Seconds and nanoseconds, in the order of time.
using Time = std::pair<SInt64, UInt32>;

// Once the coarse clock, which the table's looks read, has moved on: the time it showed before.
Time NextTick() {
    timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    const Time before{now.tv_sec, static_cast<UInt32>(now.tv_nsec)};
    // Polls every millisecond for up to ten seconds; pairs compare by seconds, then nanoseconds.
    WaitUntil([&] {
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        return Time{now.tv_sec, static_cast<UInt32>(now.tv_nsec)} > before;
    }, std::chrono::seconds(10), std::chrono::milliseconds(1));
    return before;
}

// Answers nullopt when TMVolumeMountedAfter reports no time, else the seconds and nanoseconds it
// filled in.
std::optional<Time> MountedAfter(FSVolumeRefNum refNum) {
    Time time;
    if (!TMVolumeMountedAfter(refNum, &time.first, &time.second)) return std::nullopt;
    return time;
}

// However late the table is read again, a volume that came is placed no later than its mount:
// at the last look that did not list it (one that found no change too), whatever changes after.
TEST_F(VolumeTest, AMountIsPlacedAtTheLastLookThatDidNotListIt) {
    const std::string withData = Line(30, "8:17", "/", Folder("data"), "rw", "ext4", "/dev/sdb1");
    const std::string other = Line(31, "8:18", "/", Folder("other"), "rw", "xfs", "/dev/sdb2");
    coreservices::SetMountInfoForTesting(other);
    // The first look lists only other, so data was absent at read.
    Volumes();
    const Time read = NextTick();
    Volumes();  // no change
    const Time looked = NextTick();
    coreservices::SetMountInfoForTesting(withData + other);
    const FSVolumeRefNum data = Volumes().at(0).refNum;
    const std::optional<Time> placed = MountedAfter(data);
    ASSERT_TRUE(placed);
    // The mount time lies after the first look and no later than the second one, the last look
    // before data was listed.
    EXPECT_GT(*placed, read);
    EXPECT_LE(*placed, looked);

    NextTick();
    const std::string third = Line(32, "8:19", "/", Folder("third"), "rw", "ext4", "/dev/sdb3");
    coreservices::SetMountInfoForTesting(withData + other + third);
    // Another volume coming later leaves the time of data as it was.
    EXPECT_EQ(MountedAfter(Volumes().at(0).refNum), placed);
    coreservices::SetMountInfoForTesting(other);
    Volumes();
    const Time unmounted = NextTick();
    // Remounted under a new mount ID after an unmount, data gets a new time: no later than the
    // look that found it gone, and later than its first time.
    coreservices::SetMountInfoForTesting(Line(33, "8:17", "/", Folder("data"), "rw", "ext4", "/dev/sdb1") + other);
    const std::optional<Time> again = MountedAfter(Volumes().at(0).refNum);
    ASSERT_TRUE(again);
    EXPECT_LE(*again, unmounted);
    EXPECT_GT(*again, *placed);
}

TEST_F(VolumeTest, AVolumeIsReachedThroughAFileURL) {
    const std::string data = Folder("my data");
    coreservices::SetMountInfoForTesting(Line(30, "8:17", "/", data, "rw", "ext4", "/dev/sdb1"));
    const FSVolumeRefNum refNum = Volumes().at(0).refNum;
    CFURLRef url = nullptr;
    ASSERT_EQ(FSCopyURLForVolume(refNum, &url), noErr);
    ASSERT_NE(url, nullptr);
    CFStringRef scheme = CFURLCopyScheme(url);
    EXPECT_EQ(CFStringCompare(scheme, CFSTR("file"), 0), kCFCompareEqualTo);
    CFRelease(scheme);
    // If the path did not fit in the 1024 bytes, CFURLGetFileSystemRepresentation would fail the
    // assert.
    UInt8 path[1024];
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(url, true, path, sizeof path));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(path)), data);
    CFRelease(url);
    // A null out-pointer is refused with paramErr.
    EXPECT_EQ(FSCopyURLForVolume(refNum, nullptr), paramErr);
}

TEST_F(VolumeTest, TheTrashOfAVolumeIsMadeAtItsTop) {
    const std::string data = Folder("data");
    coreservices::SetMountInfoForTesting(Line(30, "8:17", "/", data, "rw", "ext4", "/dev/sdb1"));
    const FSVolumeRefNum refNum = Volumes().at(0).refNum;
    const std::string own = data + "/.Trash-" + myUid;

    // Without kCreateFolder a missing per-user Trash is fnfErr, and nothing is made.
    EXPECT_EQ(TrashFiles(refNum, kDontCreateFolder), "error " + std::to_string(fnfErr));
    EXPECT_FALSE(Exists(own));
    // Creating makes .Trash-<uid> with both files and info, and answers files.
    EXPECT_EQ(TrashFiles(refNum), own + "/files");
    EXPECT_TRUE(Exists(own + "/info"));
    struct stat st;
    ASSERT_EQ(stat(own.c_str(), &st), 0);
    // Compares permission, setuid, setgid and sticky bits only.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(TrashFiles(refNum, kDontCreateFolder), own + "/files");
}

TEST_F(VolumeTest, ASharedStickyTrashHoldsAFolderPerUser) {
    const std::string data = Folder("data");
    coreservices::SetMountInfoForTesting(Line(30, "8:17", "/", data, "rw", "ext4", "/dev/sdb1"));
    const FSVolumeRefNum refNum = Volumes().at(0).refNum;
    const std::string shared = data + "/.Trash";
    // mkdir's mode is cut by the umask, so chmod sets exactly 01777: world-writable and sticky.
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    // A sticky shared .Trash takes a folder named by the uid, and .Trash-<uid> is not made.
    EXPECT_EQ(TrashFiles(refNum), shared + "/" + myUid + "/files");
    EXPECT_FALSE(Exists(data + "/.Trash-" + myUid));
}

TEST_F(VolumeTest, ASharedTrashThatIsNotStickyOrIsALinkIsPassedOver) {
    // Without a link, .Trash is a plain folder without the sticky bit; with one, it is a symlink
    // to a sticky folder. Both fall back to .Trash-<uid>, and nothing is made at the link's
    // target.
    for (const bool link : {false, true}) {
        TempDir top;
        coreservices::SetMountInfoForTesting(Line(30, "8:17", "/", top.Path(), "rw", "ext4", "/dev/sdb1"));
        const FSVolumeRefNum refNum = Volumes().at(0).refNum;
        TempDir sticky;
        ASSERT_EQ(chmod(sticky.Path().c_str(), 01777), 0);
        if (link)
            ASSERT_EQ(symlink(sticky.Path().c_str(), (top / ".Trash").c_str()), 0);
        else
            ASSERT_EQ(mkdir((top / ".Trash").c_str(), 0777), 0);
        EXPECT_EQ(TrashFiles(refNum), top / (".Trash-" + myUid + "/files")) << "link " << link;
        EXPECT_FALSE(Exists(sticky / myUid));
    }
}

// A per-user Trash that is a symlink, or that belongs to another uid, is refused with permErr and
// gets no files folder.
TEST_F(VolumeTest, ATrashThatIsALinkOrNotTheUsersIsRefused) {
    bool givenAway = true;
    for (const bool link : {false, true}) {
        TempDir top, elsewhere;
        coreservices::SetMountInfoForTesting(Line(30, "8:17", "/", top.Path(), "rw", "ext4", "/dev/sdb1"));
        const FSVolumeRefNum refNum = Volumes().at(0).refNum;
        const std::string own = top / (".Trash-" + myUid);
        if (link) {
            ASSERT_EQ(symlink(elsewhere.Path().c_str(), own.c_str()), 0);
        } else {
            ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
            if (chown(own.c_str(), getuid() + 1, getgid()) != 0) {
                // Only root can give a folder away, so a failed chown fails the test only when
                // running as root; otherwise that case is skipped.
                ASSERT_NE(geteuid(), 0u) << strerror(errno);
                givenAway = false;
                continue;
            }
        }
        EXPECT_EQ(TrashFiles(refNum), "error " + std::to_string(permErr)) << "link " << link;
        EXPECT_FALSE(Exists(elsewhere / "files"));
        EXPECT_FALSE(Exists(own + "/files"));
    }
    if (!givenAway) GTEST_SKIP() << "giving a folder to another user needs root; not tried: another user's Trash";
}

TEST_F(VolumeTest, TheVolumeOfTheHomeTrashAnswersTheHomeTrash) {
    // The root volume's Trash equals the home Trash only when the temporary home sits on the
    // device of /.
    if (DeviceText(myHome.Home()) != DeviceText("/"))
        GTEST_SKIP() << "the temporary home folder is not on the startup volume here";
    coreservices::SetMountInfoForTesting(Line(21, DeviceText("/"), "/", "/", "rw", "ext4", "/dev/vda"));
    EXPECT_EQ(TrashFiles(Volumes().at(0).refNum), myHome.TrashFiles());
}

}  // namespace
