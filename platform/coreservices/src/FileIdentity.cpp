#include "FileIdentity.h"

#include <CoreServices/Files.h>

#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

namespace coreservices {

namespace {

constexpr const char *kByUUID = "/dev/disk/by-uuid";

std::string UUIDFromLinks(dev_t device) {
    DIR *dir = opendir(kByUUID);
    if (!dir) return {};
    std::string found;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        struct stat st;
        const std::string link = std::string(kByUUID) + "/" + entry->d_name;
        if (stat(link.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device) {
            found = entry->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

// What is told of the file system on a device: its UUID and type (either may be empty).
struct DeviceFacts {
    std::string uuid;
    std::string type;
};

// Read from the device's superblock, which needs read access to the device.
DeviceFacts ProbeDevice(dev_t device) {
    char *name = blkid_devno_to_devname(device);
    if (!name) return {};
    DeviceFacts found;
    if (blkid_probe probe = blkid_new_probe_from_filename(name)) {
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
        const char *value = nullptr;
        if (blkid_do_safeprobe(probe) == 0) {
            if (blkid_probe_lookup_value(probe, "UUID", &value, nullptr) == 0 && value) found.uuid = value;
            if (blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0 && value) found.type = value;
        }
        blkid_free_probe(probe);
    }
    std::free(name);
    return found;
}

// As udev recorded it: readable by every user, where the device itself is not, and kept per
// device, where the by-uuid links name one device of each UUID.
DeviceFacts UdevRecordOf(dev_t device) {
    constexpr std::string_view kUUID = "E:ID_FS_UUID=", kType = "E:ID_FS_TYPE=";
    std::ifstream data("/run/udev/data/b" + std::to_string(major(device)) + ":" + std::to_string(minor(device)));
    DeviceFacts found;
    for (std::string line; std::getline(data, line);) {
        if (line.starts_with(kUUID)) found.uuid = line.substr(kUUID.size());
        if (line.starts_with(kType)) found.type = line.substr(kType.size());
    }
    return found;
}

std::string FileSystemIDOf(const struct statfs &fs) {
    unsigned words[2];
    static_assert(sizeof words == sizeof fs.f_fsid);
    std::memcpy(words, &fs.f_fsid, sizeof words);
    if (words[0] == 0 && words[1] == 0) return {};
    char text[32];
    std::snprintf(text, sizeof text, "fsid:%08x%08x", words[0], words[1]);
    return text;
}

std::atomic<bool> gUniqueMountIDs = true;

// The ID of the mount that holds the path, one that is never given to another mount where the
// system has those (Linux 6.8 on): plain mount IDs are reused at once, and a stick plugged in
// after another one often gets both the device number and the mount ID the other had.
std::optional<UInt64> UniqueMountID(const std::string &path) {
    constexpr unsigned kUniqueMountID = 0x4000;  // STATX_MNT_ID_UNIQUE, newer than some headers
    struct statx sx;
    if (gUniqueMountIDs && statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, kUniqueMountID, &sx) == 0 &&
        (sx.stx_mask & kUniqueMountID))
        return sx.stx_mnt_id;
    return std::nullopt;
}

// Whether the mount table changed since the last question. The table is watched through a
// descriptor of this process and its mount namespace (a child or a namespace of its own opens
// one anew); without a descriptor every question answers yes.
bool MountTableChanged() {
    static int table = -1;
    static pid_t owner = 0;
    static ino_t space = 0;
    struct stat ns;
    if (stat("/proc/self/ns/mnt", &ns) != 0) return true;
    if (table < 0 || owner != getpid() || space != ns.st_ino) {
        if (table >= 0) close(table);
        table = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        owner = getpid();
        space = ns.st_ino;
        return true;
    }
    // The kernel flags a change once per descriptor, at the first poll that follows it.
    pollfd watch{table, POLLPRI, 0};
    return poll(&watch, 1, 0) != 0;
}

bool HandsOutNodesPerMount(const std::string &type) {
    static const std::set<std::string, std::less<>> kTypes = {"exfat", "msdos", "vfat"};
    return kTypes.contains(type);
}

FileSystemFacts Learn(const FileIdentity &identity, const std::string &path) {
    const dev_t device = static_cast<dev_t>(identity.device);
    struct statfs fs;
    const bool measured = statfs(path.c_str(), &fs) == 0;
    const DeviceFacts recorded = UdevRecordOf(device);
    std::optional<DeviceFacts> probed;
    std::string uuid = !recorded.uuid.empty() ? recorded.uuid : UUIDFromLinks(device);
    if (uuid.empty()) uuid = (probed = ProbeDevice(device))->uuid;
    FileSystemFacts facts;
    facts.name = !uuid.empty() ? "uuid:" + uuid : measured ? FileSystemIDOf(fs) : std::string();
    if (!measured) return facts;
    // A FUSE server may serve any file system: the device tells which (ntfs-3g keeps inode numbers).
    if (fs.f_type == FUSE_SUPER_MAGIC) {
        const std::string type = !recorded.type.empty() ? recorded.type : (probed ? *probed : ProbeDevice(device)).type;
        facts.nodesLast = !HandsOutNodesPerMount(type);
    } else {
        facts.nodesLast = fs.f_type != MSDOS_SUPER_MAGIC && fs.f_type != EXFAT_SUPER_MAGIC;
    }
    return facts;
}

}  // namespace

// Learnt once per mount. A device number may come back with another file system on it, but
// then as another mount: with unique mount IDs that tells it; without them the mount ID may be
// the one the other had, and what was learnt lasts only while the mount table stays the same.
FileSystemFacts FileSystemFactsOf(const FileIdentity &identity, const std::string &path) {
    static std::mutex lock;
    static std::map<std::pair<UInt64, UInt64>, FileSystemFacts> known;
    const std::optional<UInt64> unique = UniqueMountID(path);
    const auto key = std::make_pair(identity.device, unique.value_or(identity.mountID));
    {
        std::lock_guard guard(lock);
        if (!unique && MountTableChanged()) known.clear();
        if (const auto found = known.find(key); found != known.end()) return found->second;
    }
    const FileSystemFacts facts = Learn(identity, path);
    std::lock_guard guard(lock);
    known[key] = facts;
    return facts;
}

std::optional<FileIdentity> FileIdentityAt(const std::string &path) {
    struct statx sx;
    if (path.empty() ||
        statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME | STATX_MNT_ID, &sx) != 0)
        return std::nullopt;
    FileIdentity id;
    id.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.node = sx.stx_ino;
    id.kind = sx.stx_mode & S_IFMT;
    id.size = sx.stx_size;
    id.modSeconds = sx.stx_mtime.tv_sec;
    id.modNanoseconds = sx.stx_mtime.tv_nsec;
    if (sx.stx_mask & STATX_BTIME) {
        id.birthSeconds = sx.stx_btime.tv_sec;
        id.birthNanoseconds = sx.stx_btime.tv_nsec;
    }
    if (sx.stx_mask & STATX_MNT_ID) id.mountID = sx.stx_mnt_id;
    return id;
}

bool SameBirth(SInt64 seconds, UInt32 nanoseconds, SInt64 otherSeconds, UInt32 otherNanoseconds) {
    const bool bothBorn = (seconds || nanoseconds) && (otherSeconds || otherNanoseconds);
    return !bothBorn || (seconds == otherSeconds && nanoseconds == otherNanoseconds);
}

std::string FileSystemOf(const FileIdentity &identity, const std::string &path) {
    return FileSystemFactsOf(identity, path).name;
}

void SetUniqueMountIDsForTesting(bool available) {
    gUniqueMountIDs = available;
}

}  // namespace coreservices

extern "C" Boolean TMVolumeKeepsNodeIDs(const char *path) {
    const auto id = path ? coreservices::FileIdentityAt(path) : std::nullopt;
    return !id || coreservices::FileSystemFactsOf(*id, path).nodesLast;
}
