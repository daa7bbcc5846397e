#include "FileIdentity.h"

#include "MountTableWatch.h"
#include "NoteWatch.h"
#include "VolumeNote.h"
#include "Volumes.h"

#include <CoreServices/Files.h>

#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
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

std::optional<VolumeNote> ReadNoteAt(const std::optional<std::string> &top) {
    const int folder = top ? OpenNoteFolder(*top) : -1;
    if (folder < 0) return std::nullopt;
    std::optional<VolumeNote> note = ReadNote(folder);
    close(folder);
    return note;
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

bool HandsOutNodesPerMount(const std::string &type) {
    static const std::set<std::string, std::less<>> kTypes = {"exfat", "msdos", "vfat"};
    return kTypes.contains(type);
}

// udev's record of the device, its UUID from the by-uuid links where the record tells none.
DeviceFacts RecordOf(dev_t device) {
    DeviceFacts recorded = UdevRecordOf(device);
    if (recorded.uuid.empty()) recorded.uuid = UUIDFromLinks(device);
    return recorded;
}

// What is told of the file system on a device: its superblock, read by a probe where this user
// may read the device, is the truth; udev's record (or the by-uuid links) is believed too, though
// it may still tell of the stick that was on the device before. A note on the volume tells only
// what nothing else does: it goes wherever the volume's files are copied.
struct Told {
    DeviceFacts probed;
    DeviceFacts recorded;

    explicit Told(dev_t device) : probed(ProbeDevice(device)), recorded(RecordOf(device)) {}
    // The name the device tells, else the one statfs tells, or empty.
    std::string Name(const struct statfs *fs) const {
        const std::string &uuid = !probed.uuid.empty() ? probed.uuid : recorded.uuid;
        return !uuid.empty() ? "uuid:" + uuid : fs ? FileSystemIDOf(*fs) : std::string();
    }
    // The note's name, unless it names a UUID other than the one the device tells: then the note
    // came with files copied from another volume, and this one goes by its own.
    std::string Name(const std::optional<VolumeNote> &note, const struct statfs *fs) const {
        const std::string own = Name(fs);
        if (!note || (note->name.starts_with("uuid:") && own.starts_with("uuid:") && note->name != own)) return own;
        return note->name;
    }
    // The type to note: the superblock's, else udev's, but a type whose inode numbers do not
    // last stays noted: a record that may still tell of the stick before cannot undo it.
    std::string TypeToNote(const std::optional<VolumeNote> &note) const {
        if (!probed.type.empty()) return probed.type;
        const std::string noted = note ? note->type : std::string();
        return recorded.type.empty() || HandsOutNodesPerMount(noted) ? noted : recorded.type;
    }
    // Only a type the device tells vouches for inode numbers; udev's record is doubted by a note.
    bool KeepsNodes(const std::optional<VolumeNote> &note) const {
        if (!probed.type.empty()) return !HandsOutNodesPerMount(probed.type);
        return !recorded.type.empty() && !HandsOutNodesPerMount(recorded.type) &&
               !(note && HandsOutNodesPerMount(note->type));
    }
};

// What is learnt of a volume, with where its name comes from.
struct Learnt {
    FileSystemFacts facts;
    // The name is the UUID the device tells, not one that a note alone carries.
    bool told = false;
    // The note as it was read.
    std::optional<VolumeNote> note;
};

Learnt Learn(const FileIdentity &identity, const std::string &path) {
    const Told told(static_cast<dev_t>(identity.device));
    Learnt learnt;
    learnt.note = ReadNoteAt(MountTopOf(identity.mountID));
    struct statfs fs;
    const bool measured = statfs(path.c_str(), &fs) == 0;
    const std::string own = told.Name(measured ? &fs : nullptr);
    learnt.facts.name = told.Name(learnt.note, measured ? &fs : nullptr);
    learnt.told = learnt.facts.name == own && own.starts_with("uuid:");
    if (!measured) return learnt;
    // A FUSE server may serve any file system: where the device tells none that keeps inode
    // numbers (as ntfs-3g's does), they are not trusted.
    if (fs.f_type == FUSE_SUPER_MAGIC) {
        learnt.facts.nodesLast = told.KeepsNodes(learnt.note);
    } else {
        learnt.facts.nodesLast = fs.f_type != MSDOS_SUPER_MAGIC && fs.f_type != EXFAT_SUPER_MAGIC;
    }
    return learnt;
}

std::mutex gKnownLock;
// What was learnt of a mount, and the mount's ID in the mount table.
struct Known {
    Learnt learnt;
    UInt64 mountID = 0;
    std::optional<NoteFile> noteFile;  // the note's file when it was last found the learnt note
    int noteWatch = -1;                // since then, unless it changed (NoteWatch)
};
// By device and mount ID (the unique one where the system has those).
std::map<std::pair<UInt64, UInt64>, Known> gKnown;
// How many notes were written: what was learnt while one was written may be out of date.
UInt64 gNotesWritten = 0;
// How many times what was learnt changed (LastingNamesStamp).
std::atomic<UInt64> gKnownChanges = 0;

std::pair<UInt64, UInt64> KnownKey(const FileIdentity &identity, const std::optional<UInt64> &unique) {
    return std::make_pair(identity.device, unique.value_or(identity.mountID));
}

// Where a mount is in the order of mounting; past the end when it is not mounted now.
size_t MountOrder(const std::vector<BlockMount> &mounts, UInt64 mountID) {
    return static_cast<size_t>(
        std::find_if(mounts.begin(), mounts.end(), [&](const BlockMount &m) { return m.mountID == mountID; }) -
        mounts.begin());
}

// Which of two volumes mounted now that go by one name keeps it, whichever agent learns them in
// whichever order: the one whose device tells it over one that a note alone gave it, else the
// one mounted first (a copy or a clone is mounted beside its original).
bool KeepsName(bool told, size_t order, bool otherTold, size_t otherOrder) {
    return told != otherTold ? told : order < otherOrder;
}

// Whether the mount goes by the name as far as the system tells without asking the volume,
// which may not answer: the UUID of udev's record or by-uuid link of its device; the ID that
// statfs tells of a file system the kernel serves itself.
bool TellsName(const BlockMount &mount, const std::string &name) {
    if (name.starts_with("uuid:")) return "uuid:" + RecordOf(mount.device).uuid == name;
    struct statfs fs;
    return name.starts_with("fsid:") && !mount.fuse && statfs(mount.mountPoint.c_str(), &fs) == 0 &&
           FileSystemIDOf(fs) == name;
}

// Whether another volume mounted now keeps the name (KeepsName): one learnt before, or one that
// tells it. One learnt before that yields it is forgotten, to be learnt anew and find the name
// taken; so are mounts gone since. Called with gKnownLock held.
bool NameTaken(const Learnt &learnt, const FileIdentity &identity) {
    const std::vector<BlockMount> mounts = MountedBlockDevices();
    const size_t order = MountOrder(mounts, identity.mountID);
    std::set<UInt64> learntMounts;
    bool taken = false;
    for (auto known = gKnown.begin(); known != gKnown.end();) {
        const auto &[key, other] = *known;
        const size_t otherOrder = MountOrder(mounts, other.mountID);
        learntMounts.insert(other.mountID);
        if (other.learnt.facts.name != learnt.facts.name || key.first == identity.device ||
            other.mountID == identity.mountID) {
            ++known;
        } else if (otherOrder == mounts.size() || !IsMounted(other.mountID, static_cast<dev_t>(key.first)) ||
                   KeepsName(learnt.told, order, other.learnt.told, otherOrder)) {
            known = gKnown.erase(known);
            ++gKnownChanges;
        } else {
            taken = true;
            ++known;
        }
    }
    const bool otherTold = learnt.facts.name.starts_with("uuid:");  // as TellsName tells it
    for (size_t other = 0; other < mounts.size() && !taken; ++other) {
        const BlockMount &mount = mounts[other];
        if (mount.device == identity.device || learntMounts.contains(mount.mountID)) continue;
        taken = TellsName(mount, learnt.facts.name) && !KeepsName(learnt.told, order, otherTold, other);
    }
    return taken;
}

// Notes a made-up name on the volume in place of the note that was learnt; true when the note
// there is another one now, whoever wrote it: then the volume goes by that one.
bool NoteMadeUpName(const FileIdentity &identity, const std::optional<VolumeNote> &seen) {
    const std::optional<std::string> top = MountTopOf(identity.mountID);
    const int folder = top ? OpenNoteFolder(*top) : -1;
    const std::string name = MadeUpName();
    if (folder < 0 || name.empty()) {
        if (folder >= 0) close(folder);
        return false;
    }
    const bool changed = ChangeNote(folder, seen, VolumeNote{name, seen ? seen->type : std::string()}) != seen;
    close(folder);
    return changed;
}

// Learnt once per mount. A device number may come back with another file system on it, but
// then as another mount: with unique mount IDs that tells it; without them the mount ID may be
// the one the other had, and what was learnt lasts only while the mount table stays the same.
// Two volumes mounted at once never share a name (it names the lock of their items folders):
// the one that yields it (KeepsName), a copy or clone of the other, takes a name made up for
// it. The name is noted before it is used, so that every agent of the user, whichever made up one first, goes
// by the same one; only where nothing can be noted is it this agent's alone.
Learnt LearntOf(const FileIdentity &identity, const std::string &path) {
    const std::optional<UInt64> unique = UniqueMountID(path);
    const auto key = KnownKey(identity, unique);
    bool noted = false;
    for (;;) {
        UInt64 notes;
        {
            std::lock_guard guard(gKnownLock);
            static MountTableWatch table;
            if (!unique && table.Changed()) {
                gKnown.clear();
                ++gKnownChanges;
            }
            if (const auto found = gKnown.find(key); found != gKnown.end()) return found->second.learnt;
            notes = gNotesWritten;
        }
        Learnt learnt = Learn(identity, path);
        std::unique_lock guard(gKnownLock);
        if (notes != gNotesWritten) continue;  // learnt again, from the note as it is now
        if (!learnt.facts.name.empty() && NameTaken(learnt, identity)) {
            guard.unlock();
            // Noted outside the lock: a volume that hangs holds up no other.
            if (!noted && NoteMadeUpName(identity, learnt.note)) {
                noted = true;
                continue;  // learnt again, from the note
            }
            learnt.facts.name = MadeUpName();
            learnt.told = false;
            guard.lock();
        }
        gKnown[key] = Known{learnt, identity.mountID, std::nullopt};
        ++gKnownChanges;
        return learnt;
    }
}

}  // namespace

FileSystemFacts FileSystemFactsOf(const FileIdentity &identity, const std::string &path) {
    return LearntOf(identity, path).facts;
}

// The name is noted in place of the note it was learnt from; a note that another agent wrote
// meanwhile stands, and the volume is learnt anew from it.
bool NoteFileSystem(const std::string &path) {
    const std::optional<FileIdentity> identity = FileIdentityAt(path);
    const std::optional<std::string> top = identity ? MountTopOf(identity->mountID) : std::nullopt;
    const int folder = top ? OpenNoteFolder(*top) : -1;
    if (folder < 0) return false;
    const Learnt learnt = LearntOf(*identity, path);
    VolumeNote note{learnt.facts.name.empty() ? MadeUpName() : learnt.facts.name, std::string()};
    if (note.name.empty()) {
        close(folder);
        return false;
    }
    note.type = Told(static_cast<dev_t>(identity->device)).TypeToNote(learnt.note);
    const bool noted = learnt.note == note || ChangeNote(folder, learnt.note, note).has_value();
    close(folder);
    // Learnt anew from the note as it stands now, whoever wrote it.
    std::lock_guard guard(gKnownLock);
    ++gNotesWritten;
    gKnown.erase(KnownKey(*identity, UniqueMountID(path)));
    ++gKnownChanges;
    return noted;
}

// Where a path is, for ForgetChangedNote: the same until the mount table changes.
struct NotePlace {
    std::pair<UInt64, UInt64> key;
    UInt64 mountID = 0;
    // Every change on a block device goes through this computer's kernel, where a watch sees it;
    // another client of a share changes its note unseen.
    bool watchable = false;
};

std::optional<NotePlace> NotePlaceOf(const std::string &path) {
    static std::mutex lock;
    static MountTableWatch table;
    static std::map<std::string, NotePlace> places;
    {
        std::lock_guard guard(lock);
        if (table.Changed()) places.clear();
        if (const auto found = places.find(path); found != places.end()) return found->second;
    }
    const std::optional<FileIdentity> identity = FileIdentityAt(path);
    if (!identity) return std::nullopt;
    const NotePlace place{KnownKey(*identity, UniqueMountID(path)), identity->mountID,
                          major(static_cast<dev_t>(identity->device)) != 0};
    std::lock_guard guard(lock);
    places.insert_or_assign(path, place);
    return place;
}

// Another agent of the user may change the note (a clash it found first): this one, which has
// no other way to know, then learns the volume anew from the note as it is now.
void ForgetChangedNote(const std::string &path) {
    static NoteWatch watch;
    const std::optional<NotePlace> place = NotePlaceOf(path);
    if (!place) return;
    std::optional<VolumeNote> learnt;
    std::optional<NoteFile> seen;
    {
        std::lock_guard guard(gKnownLock);
        const auto found = gKnown.find(place->key);
        if (found == gKnown.end() || watch.Unchanged(found->second.noteWatch)) return;
        learnt = found->second.learnt.note;
        seen = found->second.noteFile;
    }
    // The note is read again only once its file changed, and its folder is opened only to look
    // in, which asks a FUSE server no open of its own.
    const std::optional<std::string> top = MountTopOf(place->mountID);
    const int folder = top ? OpenNoteFolder(*top, O_PATH) : -1;
    const int noteWatch = folder >= 0 && place->watchable ? watch.Watch(folder) : -1;
    const std::optional<NoteFile> file = folder >= 0 ? NoteFileIn(folder) : std::nullopt;
    const bool same = (file && file == seen) || (folder >= 0 ? ReadNote(folder) : std::nullopt) == learnt;
    if (folder >= 0) close(folder);
    std::lock_guard guard(gKnownLock);
    const auto found = gKnown.find(place->key);
    if (found == gKnown.end()) return;
    if (!same) {
        gKnown.erase(found);
        ++gKnownChanges;
        return;
    }
    if (found->second.learnt.note == learnt) {  // unless learnt anew meanwhile
        found->second.noteFile = file;
        found->second.noteWatch = noteWatch;
    }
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

UInt64 LastingNamesStamp() {
    static std::mutex lock;
    static MountTableWatch table;
    static UInt64 tableChanges = 0;
    std::lock_guard guard(lock);
    if (table.Changed()) ++tableChanges;
    return tableChanges + gKnownChanges;
}

void SetUniqueMountIDsForTesting(bool available) {
    gUniqueMountIDs = available;
}

}  // namespace coreservices

extern "C" Boolean TMNoteVolume(const char *path) {
    return path && coreservices::NoteFileSystem(path);
}

extern "C" UInt64 TMLastingNamesStamp(void) {
    return coreservices::LastingNamesStamp();
}

extern "C" void TMForgetChangedVolumeNote(const char *path) {
    if (path) coreservices::ForgetChangedNote(path);
}

extern "C" Boolean TMBirthTimeFromAttribute(int at, const char *path, SInt64 *seconds, UInt32 *nanoseconds) {
    return path && seconds && nanoseconds && coreservices::BirthFromAttribute(at, path, *seconds, *nanoseconds);
}

extern "C" Boolean TMVolumeKeepsNodeIDs(const char *path) {
    const auto id = path ? coreservices::FileIdentityAt(path) : std::nullopt;
    return !id || coreservices::FileSystemFactsOf(*id, path).nodesLast;
}
