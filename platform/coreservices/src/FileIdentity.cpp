#include "FileIdentity.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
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

std::string UUIDFromProbe(dev_t device) {
    char *name = blkid_devno_to_devname(device);
    if (!name) return {};
    std::string found;
    if (blkid_probe probe = blkid_new_probe_from_filename(name)) {
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID);
        const char *uuid = nullptr;
        if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "UUID", &uuid, nullptr) == 0 && uuid)
            found = uuid;
        blkid_free_probe(probe);
    }
    std::free(name);
    return found;
}

std::string FileSystemIDOf(const std::string &path) {
    struct statfs fs;
    if (statfs(path.c_str(), &fs) != 0) return {};
    unsigned words[2];
    static_assert(sizeof words == sizeof fs.f_fsid);
    std::memcpy(words, &fs.f_fsid, sizeof words);
    if (words[0] == 0 && words[1] == 0) return {};
    char text[32];
    std::snprintf(text, sizeof text, "fsid:%08x%08x", words[0], words[1]);
    return text;
}

// The ID of the mount that holds the path, one that is never given to another mount where the
// system has those (Linux 6.8 on): plain mount IDs are reused at once, and a stick plugged in
// after another one often gets both the device number and the mount ID the other had.
UInt64 LastingMountID(const FileIdentity &identity, const std::string &path) {
    constexpr unsigned kUniqueMountID = 0x4000;  // STATX_MNT_ID_UNIQUE, newer than some headers
    struct statx sx;
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, kUniqueMountID, &sx) == 0 && (sx.stx_mask & kUniqueMountID))
        return sx.stx_mnt_id;
    return identity.mountID;
}

}  // namespace

std::optional<FileIdentity> FileIdentityAt(const std::string &path) {
    struct statx sx;
    if (path.empty() ||
        statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME | STATX_MNT_ID, &sx) != 0)
        return std::nullopt;
    FileIdentity id;
    id.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.node = sx.stx_ino;
    id.kind = sx.stx_mode & S_IFMT;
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
    // One look-up per mount: a device number may come back with another file system on it,
    // but then as another mount.
    static std::mutex lock;
    static std::map<std::pair<UInt64, UInt64>, std::string> known;
    const auto key = std::make_pair(identity.device, LastingMountID(identity, path));
    {
        std::lock_guard guard(lock);
        if (const auto found = known.find(key); found != known.end()) return found->second;
    }
    const dev_t device = static_cast<dev_t>(identity.device);
    std::string uuid = UUIDFromLinks(device);
    if (uuid.empty()) uuid = UUIDFromProbe(device);
    const std::string name = uuid.empty() ? FileSystemIDOf(path) : "uuid:" + uuid;
    std::lock_guard guard(lock);
    known[key] = name;
    return name;
}

}  // namespace coreservices
