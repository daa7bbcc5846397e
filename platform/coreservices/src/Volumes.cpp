#include "Volumes.h"

#include "FileErrors.h"
#include "FileIdentity.h"
#include "MountTableWatch.h"
#include "TrashFolders.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace coreservices {

namespace {

// One line of /proc/self/mountinfo:
// "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue"
struct MountEntry {
    int mountId = 0;
    dev_t device = 0;
    std::string root;
    std::string mountPoint;
    bool readOnly = false;
    std::string fsType;
    std::string source;
    std::string superOptions;
    // The time of the last look at the table that did not list the mount, so no later than it was
    // made; none for a mount that the process's first look found.
    std::optional<timespec> unlistedAt;
};

// What tells one mount from another across two readings of the table.
auto MountKey(const MountEntry &entry) {
    return std::make_tuple(entry.mountId, entry.device, entry.mountPoint);
}

// Local file systems that live on a block device.
const std::set<std::string, std::less<>> kBlockFileSystems = {
    "btrfs", "exfat", "ext2", "ext3", "ext4", "f2fs", "fuseblk", "hfs", "hfsplus", "jfs",
    "msdos", "nilfs2", "ntfs", "ntfs3", "reiserfs", "udf", "vfat", "xfs"};

// First and last reference numbers handed out; the ones below are the folder domains.
constexpr int kFirstRefNum = -100;
constexpr int kLastRefNum = -32000;

std::mutex gMutex;
std::optional<std::string> gFakeMountInfo;
// (mount id, device, mount point) -> reference number, for the volumes mounted at the last read.
std::map<std::tuple<int, dev_t, std::string>, FSVolumeRefNum> gRefNums;
int gNextRefNum = kFirstRefNum;

// Mount points escape space, tab, newline and backslash as \ooo.
std::string Unescaped(std::string_view field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string_view::npos) {
                text += static_cast<char>(std::stoi(std::string(digits), nullptr, 8));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

// The options of a comma-separated list; a comma inside a value is escaped as \054.
std::vector<std::string> Options(const std::string &options) {
    std::vector<std::string> items;
    std::istringstream list(options);
    for (std::string item; std::getline(list, item, ',');) items.push_back(Unescaped(item));
    return items;
}

bool HasOption(const std::string &options, std::string_view option) {
    for (const std::string &item : Options(options))
        if (item == option) return true;
    return false;
}

std::optional<std::string> OptionValue(const std::string &options, std::string_view name) {
    const std::string prefix = std::string(name) + "=";
    for (const std::string &item : Options(options))
        if (item.starts_with(prefix)) return item.substr(prefix.size());
    return std::nullopt;
}

std::optional<MountEntry> ParseLine(const std::string &line) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    unsigned major = 0, minor = 0;
    if (separator + 2 >= fields.size() || std::sscanf(fields[2].c_str(), "%u:%u", &major, &minor) != 2)
        return std::nullopt;
    MountEntry entry;
    entry.mountId = std::atoi(fields[0].c_str());
    entry.device = makedev(major, minor);
    entry.root = Unescaped(fields[3]);
    entry.mountPoint = Unescaped(fields[4]);
    entry.readOnly = HasOption(fields[5], "ro");
    entry.fsType = fields[separator + 1];
    entry.source = Unescaped(fields[separator + 2]);
    if (separator + 3 < fields.size()) entry.superOptions = fields[separator + 3];
    return entry;
}

// A btrfs subvolume mounted on its own (by subvol=, subvolid= or as the default subvolume)
// shows its path in the file system as the mount's root, as a bind mount of a folder does;
// only the subvolume's own root is named by subvol=.
bool IsSubvolumeRoot(const MountEntry &entry) {
    return entry.fsType == "btrfs" && OptionValue(entry.superOptions, "subvol") == entry.root;
}

bool IsVolume(const MountEntry &entry) {
    return (entry.root == "/" || IsSubvolumeRoot(entry)) && kBlockFileSystems.contains(entry.fsType) &&
           entry.source.starts_with("/dev/");
}

// The table's mounts, read and parsed again only once it changed: a volume's place in it is
// asked every moment of its rest. Each look that finds no change tells that the table held no
// other mount then, however late the change is read. Called with gMutex held.
const std::vector<MountEntry> &MountTable() {
    static MountTableWatch watch;
    static std::vector<MountEntry> entries;
    static std::optional<std::string> parsedFake;
    static std::optional<timespec> lookedAt;
    // The coarse clock, which stamps the files of local file systems, is never ahead of them.
    timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    const std::optional<timespec> lookedBefore = std::exchange(lookedAt, now);
    if (!watch.Changed() && parsedFake == gFakeMountInfo) return entries;
    std::string text;
    if (gFakeMountInfo) {
        text = *gFakeMountInfo;
    } else {
        std::ifstream file("/proc/self/mountinfo");
        std::ostringstream read;
        read << file.rdbuf();
        text = read.str();
    }
    parsedFake = gFakeMountInfo;
    std::map<std::tuple<int, dev_t, std::string>, std::optional<timespec>> listed;
    for (const MountEntry &entry : entries) listed.emplace(MountKey(entry), entry.unlistedAt);
    entries.clear();
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::optional<MountEntry> entry = ParseLine(line);
        if (!entry) continue;
        const auto before = listed.find(MountKey(*entry));
        entry->unlistedAt = before != listed.end() ? before->second : lookedBefore;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

// The path (with no symbolic link in it) from the root of the file system of the mount that
// holds it: a mount may show a sub-folder of its file system.
std::optional<std::string> PathFromFileSystemRoot(const std::string &path, UInt64 mountID) {
    for (const MountEntry &entry : MountTable()) {
        if (static_cast<UInt64>(entry.mountId) != mountID) continue;
        const std::string &top = entry.mountPoint;
        if (top != "/" && path != top && !path.starts_with(top + "/")) return std::nullopt;
        const std::string below = top == "/" ? path : path.substr(top.size());
        return entry.root == "/" ? (below.empty() ? "/" : below) : entry.root + below;
    }
    return std::nullopt;
}

std::optional<dev_t> DeviceOf(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_dev;
}

// The mount when it is a volume, with the device number that the volume's files show: btrfs
// gives each subvolume a number of its own, which the mount table does not show.
std::optional<MountEntry> VolumeEntry(const MountEntry &mount) {
    if (!IsVolume(mount)) return std::nullopt;
    MountEntry entry = mount;
    if (entry.fsType == "btrfs") {
        const std::optional<dev_t> device = DeviceOf(entry.mountPoint);
        if (!device) return std::nullopt;
        entry.device = *device;
    }
    return entry;
}

std::optional<MountEntry> MountWithID(UInt64 mountID) {
    const std::lock_guard lock(gMutex);
    for (const MountEntry &entry : MountTable())
        if (static_cast<UInt64>(entry.mountId) == mountID) return entry;
    return std::nullopt;
}

}  // namespace

std::vector<Volume> MountedVolumes() {
    const std::lock_guard lock(gMutex);
    const std::optional<dev_t> startup = DeviceOf("/");
    const std::optional<dev_t> home = DeviceOf(HomeFolder());
    std::set<dev_t> seen;
    std::map<std::tuple<int, dev_t, std::string>, FSVolumeRefNum> mounted;
    std::vector<Volume> volumes;
    for (const MountEntry &mount : MountTable()) {
        const std::optional<MountEntry> entry = VolumeEntry(mount);
        if (!entry || !seen.insert(entry->device).second) continue;
        if (entry->device == home && entry->device != startup) continue;
        const auto key = MountKey(*entry);
        auto known = gRefNums.find(key);
        FSVolumeRefNum refNum;
        if (known != gRefNums.end())
            refNum = known->second;
        else if (gNextRefNum >= kLastRefNum)
            refNum = static_cast<FSVolumeRefNum>(gNextRefNum--);
        else
            continue;
        mounted.emplace(key, refNum);
        volumes.push_back({refNum, entry->device, entry->mountPoint, entry->readOnly, entry->unlistedAt});
    }
    // Volumes gone from the table lose their numbers for good.
    gRefNums = std::move(mounted);
    return volumes;
}

std::optional<Volume> VolumeWithRefNum(FSVolumeRefNum refNum) {
    for (const Volume &volume : MountedVolumes())
        if (volume.refNum == refNum) return volume;
    return std::nullopt;
}

std::optional<Volume> VolumeOnDevice(dev_t device) {
    for (const Volume &volume : MountedVolumes())
        if (volume.device == device) return volume;
    return std::nullopt;
}

// The table lists mounts in the order they were made (by unique mount ID from Linux 6.8 on).
std::vector<BlockMount> MountedBlockDevices() {
    const std::lock_guard lock(gMutex);
    std::vector<BlockMount> mounts;
    for (const MountEntry &entry : MountTable())
        if (major(entry.device) != 0 && entry.root == "/")
            mounts.push_back({static_cast<UInt64>(entry.mountId), entry.device, entry.mountPoint,
                              entry.fsType.starts_with("fuse")});
    return mounts;
}

std::optional<std::string> MountTopOf(UInt64 mountID) {
    const std::optional<MountEntry> entry = MountWithID(mountID);
    return entry && entry->root == "/" ? std::optional(entry->mountPoint) : std::nullopt;
}

bool IsMounted(UInt64 mountID, dev_t device) {
    const std::optional<MountEntry> entry = MountWithID(mountID);
    return entry && entry->device == device;
}

void SetMountInfoForTesting(std::optional<std::string> text) {
    const std::lock_guard lock(gMutex);
    gFakeMountInfo = std::move(text);
}

}  // namespace coreservices

using namespace coreservices;

extern "C" {

OSErr FSGetVolumeInfo(FSVolumeRefNum volume, FSVolumeIndex volumeIndex, FSVolumeRefNum *actualVolume,
                      FSVolumeInfoBitmap whichInfo, FSVolumeInfo *info, void *, FSRef *rootDirectory) {
    std::optional<Volume> found;
    if (volume != kFSInvalidVolumeRefNum) {
        found = VolumeWithRefNum(volume);
    } else {
        if (volumeIndex == 0) return paramErr;
        const std::vector<Volume> volumes = MountedVolumes();
        if (volumeIndex <= volumes.size()) found = volumes[volumeIndex - 1];
    }
    if (!found) return nsvErr;

    if (info && (whichInfo & (kFSVolInfoSizes | kFSVolInfoFlags))) {
        struct statvfs fs;
        if (statvfs(found->mountPoint.c_str(), &fs) != 0) return ErrorFromErrno(errno);
        if (whichInfo & kFSVolInfoSizes) {
            info->totalBytes = static_cast<UInt64>(fs.f_blocks) * fs.f_frsize;
            info->freeBytes = static_cast<UInt64>(fs.f_bavail) * fs.f_frsize;
        }
        if (whichInfo & kFSVolInfoFlags) {
            info->flags = 0;
            if (found->device == DeviceOf("/")) info->flags |= kFSVolFlagDefaultVolumeMask;
            if (found->readOnly || (fs.f_flag & ST_RDONLY)) info->flags |= kFSVolFlagSoftwareLockedMask;
        }
    }
    if (rootDirectory) {
        const OSStatus status =
            FSPathMakeRef(reinterpret_cast<const UInt8 *>(found->mountPoint.c_str()), rootDirectory, nullptr);
        if (status != noErr) return static_cast<OSErr>(status);
    }
    if (actualVolume) *actualVolume = found->refNum;
    return noErr;
}

Boolean TMVolumeMountedAfter(FSVolumeRefNum volume, SInt64 *seconds, UInt32 *nanoseconds) {
    const std::optional<Volume> found = VolumeWithRefNum(volume);
    if (!seconds || !nanoseconds || !found || !found->unlistedAt) return false;
    *seconds = found->unlistedAt->tv_sec;
    *nanoseconds = static_cast<UInt32>(found->unlistedAt->tv_nsec);
    return true;
}

void TMLookAtMountTable(void) {
    const std::lock_guard lock(gMutex);
    MountTable();
}

OSErr TMCopyLastingFolderName(const char *path, char **name) {
    if (!path || !name) return paramErr;
    *name = nullptr;
    char *real = realpath(path, nullptr);
    if (!real) return ErrorFromErrno(errno);
    const std::string folder = real;
    std::free(real);
    const std::optional<FileIdentity> id = FileIdentityAt(folder);
    if (!id) return fnfErr;
    std::string fileSystem = FileSystemOf(*id, folder);
    if (fileSystem.empty()) fileSystem = "dev:" + std::to_string(id->device);
    std::optional<std::string> inside;
    {
        const std::lock_guard lock(gMutex);
        inside = PathFromFileSystemRoot(folder, id->mountID);
    }
    if (!inside) return fnfErr;
    *name = strdup((fileSystem + ":" + *inside).c_str());
    return *name ? noErr : memFullErr;
}

OSStatus FSCopyURLForVolume(FSVolumeRefNum vRefNum, CFURLRef *url) {
    if (!url) return paramErr;
    *url = nullptr;
    const std::optional<Volume> volume = VolumeWithRefNum(vRefNum);
    if (!volume) return nsvErr;
    *url = CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault,
                                                   reinterpret_cast<const UInt8 *>(volume->mountPoint.data()),
                                                   static_cast<CFIndex>(volume->mountPoint.size()), true);
    return *url ? noErr : memFullErr;
}

}  // extern "C"
