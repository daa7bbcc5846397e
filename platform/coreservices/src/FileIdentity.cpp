#include "FileIdentity.h"

#include "RenameNoReplace.h"
#include "Volumes.h"

#include <CoreServices/Files.h>

#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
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
#include <sstream>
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

// What the agent noted on a volume of the file system it found there, in this user's own
// folder of the volume's ".Trovemark": where the device tells nothing (no udev database, a
// device this user may not read), the volume still tells its name, the same at every mount.
struct Note {
    std::string name;
    std::string type;
    bool operator==(const Note &) const = default;
};

constexpr const char *kNoteName = "Volume";
constexpr off_t kMaxNoteSize = 4096;

// This user's folder of ".Trovemark" at the volume's top, opened one step at a time and never
// through a link: the last step must be this user's own. -1 when it is not there.
int OpenNoteFolder(const std::string &top) {
    const std::string steps[] = {top, ".Trovemark", std::to_string(getuid())};
    int folder = AT_FDCWD;
    for (const std::string &step : steps) {
        const int next = openat(folder, step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder != AT_FDCWD) close(folder);
        if (next < 0) return -1;
        folder = next;
    }
    struct stat st;
    if (fstat(folder, &st) == 0 && st.st_uid == getuid()) return folder;
    close(folder);
    return -1;
}

// The note in the folder: a small regular file of this user's, never a link.
std::optional<Note> ReadNote(int folder) {
    const int file = openat(folder, kNoteName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    struct stat st;
    std::string text;
    if (fstat(file, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() && st.st_size <= kMaxNoteSize) {
        text.resize(static_cast<size_t>(st.st_size));
        text.resize(static_cast<size_t>(std::max<ssize_t>(read(file, text.data(), text.size()), 0)));
    }
    close(file);
    Note note;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("name=")) note.name = line.substr(5);
        if (line.starts_with("type=")) note.type = line.substr(5);
    }
    if (note.name.empty()) return std::nullopt;
    return note;
}

std::optional<Note> ReadNoteAt(const std::optional<std::string> &top) {
    const int folder = top ? OpenNoteFolder(*top) : -1;
    if (folder < 0) return std::nullopt;
    std::optional<Note> note = ReadNote(folder);
    close(folder);
    return note;
}

// Written whole under a temporary name, then put in place: replacing the note there, or only
// when there is none (two agents that both found none keep the first one's).
bool WriteNote(int folder, const Note &note, bool replace) {
    unsigned char random[8];
    if (getrandom(random, sizeof random, 0) != sizeof random) return false;
    char temporary[48];
    std::snprintf(temporary, sizeof temporary, ".%s.%02x%02x%02x%02x%02x%02x%02x%02x", kNoteName, random[0], random[1],
                  random[2], random[3], random[4], random[5], random[6], random[7]);
    const int file = openat(folder, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) return false;
    const std::string text = "name=" + note.name + "\ntype=" + note.type + "\n";
    const bool written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(file) == 0;
    close(file);
    const bool placed = written && (replace ? renameat(folder, temporary, folder, kNoteName)
                                            : RenameNoReplace(folder, temporary, folder, kNoteName)) == 0;
    if (!placed) unlinkat(folder, temporary, 0);
    return placed;
}

// A name made up for a volume that tells none of its own.
std::string MadeUpName() {
    unsigned char random[16];
    if (getrandom(random, sizeof random, 0) != sizeof random) return {};
    std::string name = "id:";
    for (const unsigned char byte : random) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        name += hex;
    }
    return name;
}

// NTFS keeps a creation time, which ntfs-3g shows only as an attribute: 100-nanosecond ticks
// since 1601, little-endian. Without it a freed record number given to a new file would pass
// for the old file.
bool BirthFromAttribute(int at, const char *path, SInt64 &seconds, UInt32 &nanoseconds) {
    constexpr SInt64 kTicksPerSecond = 10000000, kTicksBefore1970 = 116444736000000000;
    const std::string where =
        at == AT_FDCWD || path[0] == '/' ? std::string(path) : "/proc/self/fd/" + std::to_string(at) + "/" + path;
    unsigned char bytes[8];
    if (lgetxattr(where.c_str(), "system.ntfs_crtime", bytes, sizeof bytes) != sizeof bytes) return false;
    UInt64 ticks = 0;
    for (int i = sizeof bytes - 1; i >= 0; --i) ticks = ticks << 8 | bytes[i];
    if (ticks == 0) return false;
    const SInt64 since1970 = static_cast<SInt64>(ticks) - kTicksBefore1970;
    SInt64 whole = since1970 / kTicksPerSecond, rest = since1970 % kTicksPerSecond;
    if (rest < 0) {
        rest += kTicksPerSecond;
        --whole;
    }
    seconds = whole;
    nanoseconds = static_cast<UInt32>(rest * 100);
    return true;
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

// What is told of the file system on a device: its superblock, read by a probe where this user
// may read the device, is the truth; udev's record (or the by-uuid links) is believed too, though
// it may still tell of the stick that was on the device before. A note on the volume tells only
// what nothing else does: it goes wherever the volume's files are copied.
struct Told {
    DeviceFacts probed;
    DeviceFacts recorded;

    explicit Told(dev_t device) : probed(ProbeDevice(device)), recorded(UdevRecordOf(device)) {
        if (recorded.uuid.empty()) recorded.uuid = UUIDFromLinks(device);
    }
    // The name the device tells, else the one statfs tells, or empty.
    std::string Name(const struct statfs *fs) const {
        const std::string &uuid = !probed.uuid.empty() ? probed.uuid : recorded.uuid;
        return !uuid.empty() ? "uuid:" + uuid : fs ? FileSystemIDOf(*fs) : std::string();
    }
    // The note's name, unless it names a UUID other than the one the device tells: then the note
    // came with files copied from another volume, and this one goes by its own.
    std::string Name(const std::optional<Note> &note, const struct statfs *fs) const {
        const std::string own = Name(fs);
        if (!note || (note->name.starts_with("uuid:") && own.starts_with("uuid:") && note->name != own)) return own;
        return note->name;
    }
    // The type to note: the superblock's, else udev's, but a type whose inode numbers do not
    // last stays noted: a record that may still tell of the stick before cannot undo it.
    std::string TypeToNote(const std::optional<Note> &note) const {
        if (!probed.type.empty()) return probed.type;
        const std::string noted = note ? note->type : std::string();
        return recorded.type.empty() || HandsOutNodesPerMount(noted) ? noted : recorded.type;
    }
    // Only a type the device tells vouches for inode numbers; udev's record is doubted by a note.
    bool KeepsNodes(const std::optional<Note> &note) const {
        if (!probed.type.empty()) return !HandsOutNodesPerMount(probed.type);
        return !recorded.type.empty() && !HandsOutNodesPerMount(recorded.type) &&
               !(note && HandsOutNodesPerMount(note->type));
    }
};

FileSystemFacts Learn(const FileIdentity &identity, const std::string &path) {
    const Told told(static_cast<dev_t>(identity.device));
    const std::optional<Note> note = ReadNoteAt(MountTopOf(identity.mountID));
    struct statfs fs;
    const bool measured = statfs(path.c_str(), &fs) == 0;
    FileSystemFacts facts;
    facts.name = told.Name(note, measured ? &fs : nullptr);
    if (!measured) return facts;
    // A FUSE server may serve any file system: where the device tells none that keeps inode
    // numbers (as ntfs-3g's does), they are not trusted.
    if (fs.f_type == FUSE_SUPER_MAGIC) {
        facts.nodesLast = told.KeepsNodes(note);
    } else {
        facts.nodesLast = fs.f_type != MSDOS_SUPER_MAGIC && fs.f_type != EXFAT_SUPER_MAGIC;
    }
    return facts;
}

std::mutex gKnownLock;
// What was learnt of a mount, and the mount's ID in the mount table.
struct Known {
    FileSystemFacts facts;
    UInt64 mountID = 0;
};
// By device and mount ID (the unique one where the system has those).
std::map<std::pair<UInt64, UInt64>, Known> gKnown;
// How many notes were written: what was learnt while one was written may be out of date.
UInt64 gNotesWritten = 0;

std::pair<UInt64, UInt64> KnownKey(const FileIdentity &identity, const std::optional<UInt64> &unique) {
    return std::make_pair(identity.device, unique.value_or(identity.mountID));
}

// Whether another volume mounted now, learnt first, goes by the name: a copy or a clone of it.
// What was learnt of mounts gone since is forgotten on the way. Called with gKnownLock held.
bool NameTaken(const std::string &name, const FileIdentity &identity) {
    bool taken = false;
    for (auto known = gKnown.begin(); known != gKnown.end();) {
        const auto &[key, other] = *known;
        if (other.facts.name != name || key.first == identity.device || other.mountID == identity.mountID) {
            ++known;
        } else if (!IsMounted(other.mountID, static_cast<dev_t>(key.first))) {
            known = gKnown.erase(known);
        } else {
            taken = true;
            ++known;
        }
    }
    return taken;
}

void NoteName(const FileIdentity &identity, const std::string &name) {
    const std::optional<std::string> top = MountTopOf(identity.mountID);
    const int folder = top ? OpenNoteFolder(*top) : -1;
    if (folder < 0) return;
    const std::optional<Note> before = ReadNote(folder);
    WriteNote(folder, Note{name, before ? before->type : std::string()}, before.has_value());
    close(folder);
}

}  // namespace

// Learnt once per mount. A device number may come back with another file system on it, but
// then as another mount: with unique mount IDs that tells it; without them the mount ID may be
// the one the other had, and what was learnt lasts only while the mount table stays the same.
// Two volumes mounted at once never share a name (it names the lock of their items folders):
// the one found second, a copy or clone of the other, takes a name of its own and notes it.
FileSystemFacts FileSystemFactsOf(const FileIdentity &identity, const std::string &path) {
    const std::optional<UInt64> unique = UniqueMountID(path);
    const auto key = KnownKey(identity, unique);
    for (;;) {
        UInt64 notes;
        {
            std::lock_guard guard(gKnownLock);
            if (!unique && MountTableChanged()) gKnown.clear();
            if (const auto found = gKnown.find(key); found != gKnown.end()) return found->second.facts;
            notes = gNotesWritten;
        }
        FileSystemFacts facts = Learn(identity, path);
        std::unique_lock guard(gKnownLock);
        if (notes != gNotesWritten) continue;  // learnt again, from the note as it is now
        const bool taken = !facts.name.empty() && NameTaken(facts.name, identity);
        if (taken) facts.name = MadeUpName();
        gKnown[key] = Known{facts, identity.mountID};
        guard.unlock();
        // Noted outside the lock: a volume that hangs holds up no other.
        if (taken) NoteName(identity, facts.name);
        return facts;
    }
}

bool NoteFileSystem(const std::string &path) {
    const std::optional<FileIdentity> identity = FileIdentityAt(path);
    const std::optional<std::string> top = identity ? MountTopOf(identity->mountID) : std::nullopt;
    const int folder = top ? OpenNoteFolder(*top) : -1;
    if (folder < 0) return false;
    Note note;
    note.name = FileSystemFactsOf(*identity, path).name;
    if (note.name.empty()) note.name = MadeUpName();
    if (note.name.empty()) {
        close(folder);
        return false;
    }
    const std::optional<Note> before = ReadNote(folder);
    note.type = Told(static_cast<dev_t>(identity->device)).TypeToNote(before);
    const bool noted = (before && *before == note) || WriteNote(folder, note, before.has_value());
    close(folder);
    // Learnt anew from the note as it stands now, whoever wrote it.
    std::lock_guard guard(gKnownLock);
    ++gNotesWritten;
    gKnown.erase(KnownKey(*identity, UniqueMountID(path)));
    return noted;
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
    } else {
        BirthFromAttribute(AT_FDCWD, path.c_str(), id.birthSeconds, id.birthNanoseconds);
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

extern "C" Boolean TMNoteVolume(const char *path) {
    return path && coreservices::NoteFileSystem(path);
}

extern "C" Boolean TMBirthTimeFromAttribute(int at, const char *path, SInt64 *seconds, UInt32 *nanoseconds) {
    return path && seconds && nanoseconds && coreservices::BirthFromAttribute(at, path, *seconds, *nanoseconds);
}

extern "C" Boolean TMVolumeKeepsNodeIDs(const char *path) {
    const auto id = path ? coreservices::FileIdentityAt(path) : std::nullopt;
    return !id || coreservices::FileSystemFactsOf(*id, path).nodesLast;
}
