#include "TrashMonitor.h"

#include "AgentClock.h"
#include "ChangeBurst.h"
#include "FileTimes.h"
#include "ItemCopy.h"
#include "KeptTree.h"
#include "PathChecks.h"
#include "SetAside.h"

#include "TreeWalk.h"
#include "Utility.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <malloc.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr const char *kTrashed = "Trashed";
constexpr const char *kDeleted = "Deleted";

std::string Subfolder(const std::string &itemsFolder, const char *name) {
    return Utility::RemoveSlash(itemsFolder) + "/" + name;
}

std::string RecordPath(const std::string &entryFolder, const std::string &uuid) {
    return entryFolder + "/" + uuid + ".plist";
}

// The entry folders of "Trashed" or "Deleted": real folders of this user whose names do not
// begin with "."; anything else there is passed over.
class EntryReader {
public:
    explicit EntryReader(const std::string &folder)
        : myFolder(folder), myDir(Utility::IsOwnFolder(folder) ? opendir(folder.c_str()) : nullptr) {}
    ~EntryReader() {
        if (myDir) closedir(myDir);
    }
    EntryReader(const EntryReader &) = delete;
    EntryReader &operator=(const EntryReader &) = delete;

    bool IsOpen() const { return myDir != nullptr; }
    bool Next(std::string &name) {
        while (const dirent *entry = myDir ? readdir(myDir) : nullptr) {
            if (entry->d_name[0] == '\0' || entry->d_name[0] == '.') continue;
            if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
            if (!Utility::IsOwnFolder(myFolder + "/" + entry->d_name)) continue;
            name = entry->d_name;
            return true;
        }
        return false;
    }

private:
    std::string myFolder;
    DIR *myDir;
};

// True when the path lies below the folder (compared as text, which errs on the side of inside).
bool LiesWithin(const std::string &path, const std::string &folder) {
    return path.rfind(Utility::RemoveSlash(folder) + "/", 0) == 0;
}

// The temporaries of records and copies whose writes never ended (the agent was killed, a stick
// pulled out meanwhile): they lie beside the kept item, under the entry's own prefix.
void RemoveUnfinished(const std::string &entryFolder, const std::string &uuid) {
    const std::string prefix = Utility::TemporaryPrefix(uuid);
    DIR *dir = opendir(entryFolder.c_str());
    if (!dir) return;
    while (const dirent *entry = readdir(dir))
        if (entry->d_type != DT_DIR && std::string_view(entry->d_name).starts_with(prefix))
            unlinkat(dirfd(dir), entry->d_name, 0);
    closedir(dir);
}

// An entry that the main application was deleting when it ended (it moves an entry out of sight
// first): the user let it go, so what is left of it goes too. One whose process may still run
// is left alone.
void FinishAbandonedDeletions(const std::string &folder) {
    std::vector<std::string> abandoned;
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (!name.starts_with(Utility::kDeletingPrefix)) continue;
            const pid_t pid = static_cast<pid_t>(std::atoll(entry->d_name + Utility::kDeletingPrefix.size()));
            if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) abandoned.emplace_back(name);
        }
        closedir(dir);
    }
    for (const std::string &name : abandoned)
        if (Utility::IsOwnFolder(folder + "/" + name)) Utility::DeleteDirectory(folder + "/" + name);
}

// What the folder holds, by name ("." and ".." left out).
std::vector<std::string> FolderNames(const std::string &folder) {
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent *entry = readdir(dir))
        if (const std::string_view name = entry->d_name; name != "." && name != "..") names.emplace_back(name);
    closedir(dir);
    return names;
}

// The items at the top of the Trash whose .trashinfo was written since then. A copy made with
// its times (`cp -a`) brings older ones. A time in whole seconds is cut down to the second (exFAT
// through FUSE, ext4 with 128-byte inodes), on FAT to the even second: it counts from the second
// (the even one) that holds `since`, and what entered in the moment before may be kept twice.
std::set<std::string> EnteredSince(const std::string &trash, const timespec &since) {
    const std::string info = trash.substr(0, trash.rfind('/')) + "/info/";
    struct statfs fs;
    const time_t tick = statfs(trash.c_str(), &fs) == 0 && fs.f_type == MSDOS_SUPER_MAGIC ? 2 : 1;
    const timespec wholeSecond = {since.tv_sec - since.tv_sec % tick, 0};
    std::set<std::string> names;
    for (std::string &name : FolderNames(trash)) {
        struct stat st;
        if (lstat((info + name + ".trashinfo").c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            !Utility::Before(st.st_mtim, st.st_mtim.tv_nsec == 0 ? wholeSecond : since))
            names.insert(std::move(name));
    }
    return names;
}

// The name under which an entry folder keeps its item: what it holds beside its record and the
// temporaries of writes cut short; empty when it keeps nothing (or is not there), none when it
// cannot be read.
std::optional<std::string> FirstKept(const std::string &entryFolder, const std::string &uuid) {
    const std::string record = uuid + ".plist", temporary = Utility::TemporaryPrefix(uuid);
    DIR *dir = opendir(entryFolder.c_str());
    if (!dir) return errno == ENOENT ? std::optional<std::string>("") : std::nullopt;
    std::string kept;
    while (const dirent *entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || name == record || name.starts_with(temporary)) continue;
        kept = name;
        break;
    }
    closedir(dir);
    return kept;
}

std::string KeptName(const std::string &entryFolder, const std::string &uuid) {
    return FirstKept(entryFolder, uuid).value_or("");
}

// Only an entry known to keep no byte may go before its time.
bool KeepsNothing(const std::string &entryFolder, const std::string &uuid) {
    return FirstKept(entryFolder, uuid) == "";
}

// Gives the record file its time stamp, and with `item` the alias of the item at that path;
// the rest of it stays as it is.
void StampRecord(const std::string &path, double timestamp, const std::string &item = {}) {
    TrovemarkData record;
    if (!record.Open(path)) return;
    record.SetDateDeleted(timestamp);
    if (!item.empty()) record.SetOriginal(item);
    record.Save("");
}

// A folder changed less than this before it was listed may change again without its time
// showing it: within the same tick of the file system's clock (FAT's is 2 s), or after the
// wall clock was set back by less than what WallClockSteppedBack tells.
constexpr time_t kSettleSeconds = 3;

timespec SettledBefore() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec -= kSettleSeconds;
    return now;
}

// Where inode numbers do not last, an item at the Trash's top is known by its name there and
// its kind and, but for a folder (whose times move with what it holds), its size and
// modification time: the trashed item keeps them all while it stays, wherever its volume is
// mounted.
uint64_t PlaceDigest(const char *path, const struct statx &sx) {
    const char *slash = std::strrchr(path, '/');
    std::string text = std::string(slash ? slash + 1 : path) + "/" + std::to_string(sx.stx_mode & S_IFMT);
    if (!S_ISDIR(sx.stx_mode))
        text += "/" + std::to_string(sx.stx_size) + "/" + std::to_string(sx.stx_mtime.tv_sec) + "." +
                std::to_string(sx.stx_mtime.tv_nsec);
    return std::hash<std::string>{}(text);
}

// Whether the wall clock was set back by more than a second since the last call, which keeps
// the clock's offset from the time since boot (milliseconds) in `offset`.
bool WallClockSteppedBack(int64_t &offset) {
    timespec wall, boot;
    clock_gettime(CLOCK_REALTIME, &wall);
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const int64_t now = (wall.tv_sec - boot.tv_sec) * 1000 + (wall.tv_nsec - boot.tv_nsec) / 1000000;
    const bool back = offset != 0 && now < offset - 1000;
    offset = now;
    return back;
}

}  // namespace

// A new entry folder in "Trashed" and the Trash item it preserves.
struct TrashMonitor::NewEntry {
    std::string uuid;
    std::string folder;
    std::string name;
    std::string itemPath;

    // False when the record could not be written (a full volume): the entry is then no entry.
    bool SaveRecord(uint32_t nodeID, double size, bool directory) const {
        TrovemarkData record;
        record.SetName(name);
        record.SetNodeID(nodeID);
        record.SetSize(size);
        record.SetOriginal(itemPath);
        record.SetDirectory(directory);
        return record.Save(RecordPath(folder, uuid));
    }
};

// ---- Life of a monitor ----

TrashMonitor::TrashMonitor(const TrovemarkSettings &settings, CFRunLoopSourceRef completion,
                           TrashMonitorTimings timings, std::optional<timespec> mounted)
    : mySettings(settings), myCompletion(completion), myMounted(mounted), myTimings(timings), myWatch(timings.wait) {
    myMonitorThread = std::thread(MonitorThreadCallback, this);
}

TrashMonitor::~TrashMonitor() {
    {
        std::lock_guard lock(myStopLock);
        myStop = true;
    }
    myWatch.Stop();
    myMonitorThread.join();
    std::thread check;
    {
        std::lock_guard lock(myCheckStateLock);
        check = std::move(myCheckThread);
    }
    if (check.joinable()) check.join();
    myItemsLock.Close();  // a second agent waiting for the items folder takes it now
}

void TrashMonitor::Refresh(const TrovemarkSettings &settings, bool trashOnly) {
    const std::string trash = settings.TrashPath();
    bool moved;
    {
        std::lock_guard lock(mySettingsLock);
        mySettings = settings;
        moved = !myTrash.empty() && trash != myTrash;
    }
    // The place's Trash is another folder now: the monitor thread watches it from now on.
    if (moved) myWatch.Wake();
    CheckItems(trashOnly);
}

void TrashMonitor::CheckItems(bool trashOnly) {
    // The main thread and the monitor thread may both ask at once: testing the state, joining
    // the last check thread and starting the next all happen under this one lock. The last
    // thread never takes it again once it has cleared checking, so the join cannot block on it.
    std::lock_guard lock(myCheckStateLock);
    if (!myHoldsItems || ShouldStop()) return;
    if (myChecking) {
        // The running check may have passed over what this one is asked for (an entry that a
        // scan was filling, an item emptied after it looked): it runs once more as it ends.
        myTrashOnly = myCheckAgain ? myTrashOnly && trashOnly : trashOnly;
        myCheckAgain = true;
        return;
    }
    myChecking = true;
    myTrashOnly = trashOnly;
    if (myCheckThread.joinable()) myCheckThread.join();
    myCheckThread = std::thread(CheckThreadCallback, this);
}

bool TrashMonitor::IsChecking() {
    std::lock_guard lock(myCheckStateLock);
    return myChecking;
}

bool TrashMonitor::HasFailed() {
    std::lock_guard lock(myFailedLock);
    return myFailed;
}

bool TrashMonitor::HasFailedToStart() {
    if (!HasFailed()) return false;
    std::lock_guard lock(myCheckStateLock);
    return !myHoldsItems;
}

void TrashMonitor::HandleMonitorFailed() {
    std::lock_guard lock(myFailedLock);
    myFailed = true;
}

bool TrashMonitor::ShouldStop() {
    return StopAsked() || LostName();
}

bool TrashMonitor::StopAsked() {
    std::lock_guard lock(myStopLock);
    return myStop;
}

// A volume's name may go to another volume at any time (a clash that showed late, a note that
// another agent changed): looked at once a wait by both threads, in long passes too, so that
// the lock of its old name, which another volume's monitor waits for, is let go of within
// moments.
bool TrashMonitor::LostName() {
    std::lock_guard lock(myNameLock);
    if (myNamed.empty() || myRenamed) return myRenamed;
    const auto now = std::chrono::steady_clock::now();
    if (now < myNameDue) return false;
    myNameDue = now + myTimings.wait;
    return myRenamed = !myItemsLock.Names(myNamed);
}

TrovemarkSettings TrashMonitor::CopySettings() {
    std::lock_guard lock(mySettingsLock);
    return mySettings;
}

bool TrashMonitor::CheckForUUID(const std::string &uuid) {
    std::lock_guard lock(myInScanLock);
    return myInScan.count(uuid) > 0;
}

void TrashMonitor::AddUUID(const std::string &uuid) {
    std::lock_guard lock(myInScanLock);
    myInScan.insert(uuid);
}

void TrashMonitor::RemoveUUID(const std::string &uuid) {
    std::lock_guard lock(myInScanLock);
    myInScan.erase(uuid);
}

void TrashMonitor::ClearUUIDs() {
    std::lock_guard lock(myInScanLock);
    myInScan.clear();
}

std::vector<TrashMonitor::KnownItem> TrashMonitor::FindKnown(const ItemKey &key) {
    std::lock_guard lock(mySettingsLock);
    return EntriesUnder(myKnown, key);
}

// Where inode numbers last, a key names one item: an entry known under it before lost its item
// (its inode was reused), unless `beside`. Elsewhere namesakes share a key, each with its entry.
void TrashMonitor::AddKnown(const ItemKey &key, const KnownItem &item, bool beside) {
    const EntryId id(item.entry);
    std::lock_guard lock(mySettingsLock);
    const auto [first, last] = myKnown.equal_range(key);
    for (auto known = first; known != last;)
        known = (myNodesLast && !beside) || known->second.entry == id ? myKnown.erase(known) : std::next(known);
    myKnown.emplace(key, KnownEntry{id, item.name, item.vouched});
}

template <class Items>
auto TrashMonitor::FindEntry(Items &items, const EntryId &entry, const std::optional<ItemKey> &likely) {
    const auto isEntry = [&](const auto &item) { return item.second.entry == entry; };
    if (likely) {
        const auto [first, last] = items.equal_range(*likely);
        if (const auto found = std::find_if(first, last, isEntry); found != last) return found;
    }
    return std::find_if(items.begin(), items.end(), isEntry);
}

template <class Items>
std::vector<TrashMonitor::KnownItem> TrashMonitor::EntriesUnder(const Items &items, const ItemKey &key) {
    std::vector<KnownItem> entries;
    const auto [first, last] = items.equal_range(key);
    for (auto item = first; item != last; ++item)
        entries.push_back({item->second.entry.Name(), item->second.name, item->second.vouched});
    return entries;
}

bool TrashMonitor::Vouched(Match match) const {
    return match >= Match::VeryFiles || (!myNodesLast && match == Match::Alike);
}

TrashMonitor::Match TrashMonitor::IsKept(const std::string &kept, int at, const std::string &name,
                                         bool vouched) const {
    static_assert(static_cast<int>(Match::VeryFiles) == static_cast<int>(Utility::Held::VeryFiles));
    if (myNodesLast && vouched) return Match::BirthTime;
    return static_cast<Match>(Utility::HoldsKept(kept, at, name, myNodesLast));
}

TrashMonitor::Match TrashMonitor::IsKeptIn(const std::string &entryFolder, const std::string &uuid,
                                           const std::string &path, bool vouched) {
    if (myNodesLast && vouched) return Match::BirthTime;
    const std::string name = KeptName(entryFolder, uuid);
    if (name.empty()) return Match::None;
    struct stat st;
    const bool there = lstat(path.c_str(), &st) == 0;
    if (there && myFollowed.Follows(uuid, path, st.st_ino)) return Match::Followed;
    const RestingProofs::Found rest = there ? myRests.Find(uuid, path, st.st_ino, st.st_ctim) : RestingProofs::Found{};
    if (rest.proof) return static_cast<Match>(*rest.proof);
    const Utility::Held held = Utility::HoldsKept(entryFolder + "/" + name, AT_FDCWD, path, myNodesLast);
    if (rest.rest) myRests.Prove(uuid, rest.rest, held);
    return static_cast<Match>(held);
}

bool TrashMonitor::Follows(const std::string &entry, const struct stat &st) const {
    const auto mirror = myMirrors.find(entry);
    return mirror != myMirrors.end() && mirror->second.node == st.st_ino && mirror->second.watch >= 0 &&
           myWatch.Holds(mirror->second.watch);
}

void TrashMonitor::ForgetEntry(const std::string &entry, const std::optional<ItemKey> &likely) {
    const EntryId id(entry);
    std::lock_guard lock(mySettingsLock);
    if (const auto known = FindEntry(myKnown, id, likely); known != myKnown.end()) myKnown.erase(known);
}

std::optional<TrashMonitor::ItemKey> TrashMonitor::MoveToEmptied(const std::string &entry,
                                                                 const std::optional<ItemKey> &likely) {
    const EntryId id(entry);
    std::lock_guard lock(mySettingsLock);
    const auto known = FindEntry(myKnown, id, likely);
    if (known == myKnown.end()) return std::nullopt;
    // Without a birth time a reused inode could not be told from the item.
    if (!known->first.Born()) {
        myKnown.erase(known);
        return std::nullopt;
    }
    const ItemKey emptied = known->first;
    myEmptied.insert(myKnown.extract(known));  // the same node, not a copy
    return emptied;
}

bool TrashMonitor::ForgetEmptied(const std::string &entry, const ItemKey &key) {
    std::lock_guard lock(mySettingsLock);
    const auto emptied = FindEntry(myEmptied, EntryId(entry), key);
    if (emptied == myEmptied.end()) return false;
    myEmptied.erase(emptied);
    return true;
}

std::optional<TrashMonitor::ItemKey> TrashMonitor::KeyOf(const char *path, int at) const {
    constexpr unsigned kContents = STATX_TYPE | STATX_SIZE | STATX_MTIME;
    const unsigned needed = myNodesLast ? STATX_INO : kContents;
    struct statx sx;
    if (statx(at, path, AT_SYMLINK_NOFOLLOW, needed | STATX_BTIME, &sx) != 0 || (sx.stx_mask & needed) != needed)
        return std::nullopt;
    ItemKey key;
    key.inode = myNodesLast ? sx.stx_ino : PlaceDigest(path, sx);
    if (sx.stx_mask & STATX_BTIME) {
        key.birthSeconds = sx.stx_btime.tv_sec;
        key.birthNanoseconds = sx.stx_btime.tv_nsec;
    } else {
        TMBirthTimeFromAttribute(at, path, &key.birthSeconds, &key.birthNanoseconds);
    }
    return key;
}

std::optional<TrashMonitor::ItemKey> TrashMonitor::KeyOf(const ItemReference &item) const {
    if (item.Place().empty() || !myNodesLast) return std::nullopt;
    return ItemKey{item.Node(), item.BirthSeconds(), item.BirthNanoseconds()};
}

std::string TrashMonitor::GenerateUUID() {
    uuid_t uuid;
    uuid_generate(uuid);
    char text[37];
    uuid_unparse_upper(uuid, text);
    return text;
}

std::unique_ptr<TrovemarkData> TrashMonitor::GetItemData(const std::string &path) {
    auto record = std::make_unique<TrovemarkData>();
    if (!record->Open(path)) return nullptr;
    return record;
}

template <class Record>
void TrashMonitor::UnmarkRecords(RecordMap<Record> &records) {
    for (auto &[id, record] : records) record.seen = false;
}

template <class Record, class Forget>
void TrashMonitor::DropUnseen(RecordMap<Record> &records, Forget forget) {
    for (auto record = records.begin(); record != records.end();) {
        if (record->second.seen) {
            ++record;
            continue;
        }
        forget(record->first.Name(), record->second);
        record = records.erase(record);
    }
}

// ---- The monitor thread: watching and preserving ----

void *TrashMonitor::MonitorThreadCallback(void *monitor) {
    static_cast<TrashMonitor *>(monitor)->HandleMonitorThread();
    return nullptr;
}

void TrashMonitor::HandleMonitorThread() {
    if (!TakeItemsFolder()) {
        if (ShouldStop()) return;
        HandleMonitorFailed();
        EndChecking(true);  // a requested scan does not wait for this monitor's replacement
        return;
    }
    myNodesLast = TMVolumeKeepsNodeIDs(CopySettings().TrovemarkPath().c_str());
    StartSettling();
    PopulateFolders();
    bool watching = mySettling && SettleTrash();
    const std::string settled = mySettling ? mySettling->trash : std::string();
    // What was emptied meanwhile is found by a check, not the next refresh.
    if (mySettling && mySettling->seen) CheckItems(true);
    mySettling.reset();
    myWatch.NameArrivals(false);
    bool working = true;
    dev_t device = 0;
    while (working) {
        // Made again when it was removed (as `rm -rf ~/.local/share/Trash/*` does); found on
        // another file system, or on another one through the same device, its volume went away
        // and this monitor is done.
        const TrovemarkSettings settings = CopySettings();
        const std::string trash = settings.TrashPath();
        struct stat st;
        // Settled with the watch on, it is watched on from there.
        if (!std::exchange(watching, false) || trash != settled || lstat(trash.c_str(), &st) != 0) {
            working = !trash.empty() && AwaitTrashFolder(trash) && lstat(trash.c_str(), &st) == 0 &&
                      (device == 0 || (st.st_dev == device && myItemsLock.Names(settings.TrovemarkPath()))) &&
                      myWatch.Open(trash);
            if (!working) break;
            {
                std::lock_guard lock(mySettingsLock);
                myTrashes.insert(myTrash = trash);
            }
            // Scanned once the watch is on, so that nothing trashed before it waits for the idle
            // rescan.
            if (ScanTrashFolder() != kScanDone) break;
        }
        device = st.st_dev;
        const WatchEnd end = WatchTrashFolder(trash, st.st_ino);
        myWatch.Close();
        working = end == WatchEnd::Lost;
    }
    // Stopped by a volume that goes by another name now, it lets go like a failed one.
    if (StopAsked()) return;
    LetGoOfItems();
    HandleMonitorFailed();
    TellCoordinator();  // so that it puts a new monitor in this one's place at once
}

// A monitor that is done lets its items folder go at once, not when the coordinator gets to
// destroy it: a monitor of its volume mounted again elsewhere may be waiting for it. The check
// that may be running is stopped and ended first, and none starts after.
void TrashMonitor::LetGoOfItems() {
    {
        std::lock_guard lock(myStopLock);
        myStop = true;
    }
    std::thread check;
    {
        std::lock_guard lock(myCheckStateLock);
        check = std::move(myCheckThread);
    }
    if (check.joinable()) check.join();
    myItemsLock.Close();
}

// Waits while the Trash folder is missing from a Trash that is still there, watching the Trash
// for its return; false when stopped, when the volume goes by another name now (looked at once a
// wait), or when the Trash itself went away (an unmounted volume).
bool TrashMonitor::AwaitTrashFolder(const std::string &trash) {
    const std::string parent = trash.substr(0, trash.rfind('/'));
    struct stat st;
    while (lstat(trash.c_str(), &st) != 0) {
        if (ShouldStop() || !myWatch.Open(parent)) return false;
        // Looked at again with the watch on, so that a folder made meanwhile is not waited for.
        FolderWatch::Result result = FolderWatch::Result::TimedOut;
        while (result == FolderWatch::Result::TimedOut && lstat(trash.c_str(), &st) != 0 && !ShouldStop())
            result = myWatch.Wait(myTimings.wait);
        myWatch.Close();
        if (result == FolderWatch::Result::Stopped || result == FolderWatch::Result::Failed) return false;
    }
    return true;
}

void TrashMonitor::StartSettling() {
    const TrovemarkSettings settings = CopySettings();
    const std::string trash = settings.TrashPath();
    struct stat st;
    if (trash.empty() || !settings.IsTrovemarkPathSafe() || lstat(trash.c_str(), &st) != 0 || !myWatch.Open(trash))
        return;
    myWatch.NameArrivals(true);
    {
        std::lock_guard lock(mySettingsLock);
        myTrashes.insert(myTrash = trash);
    }
    mySettling.emplace();
    mySettling->trash = trash;
    // What entered it between the mount and the watch is kept at once, not after every entry was
    // read: there may be thousands, and the Trash may be emptied within seconds. What entered it
    // elsewhere shortly before the mount may be kept twice (an entry not read yet keeps it too).
    if (myMounted) mySettling->arrived = EnteredSince(trash, *myMounted);
    // What entered it before (and what a copy made since brought) is what no entry keeps by name.
    const std::string trashed = Subfolder(settings.TrovemarkPath(), kTrashed);
    EntryReader entries(trashed);
    for (std::string name; KeepArrivals() && entries.Next(name);)
        if (std::string item = KeptName(trashed + "/" + name, name); !item.empty())
            mySettling->kept.insert(std::move(item));
    if (ShouldStop()) return;
    for (std::string &name : FolderNames(trash)) mySettling->arrived.insert(std::move(name));
}

// What entered the Trash is scanned as WatchTrashFolder would scan it, one wait after the last
// of a burst of changes; until then the settling goes on.
bool TrashMonitor::ArrivalsDue() {
    if (!mySettling || mySettling->broken || mySettling->arrivalsOnly) return false;
    Settling &settling = *mySettling;
    for (;;) {
        const FolderWatch::Result result = myWatch.Wait(std::chrono::milliseconds(0));
        if (result == FolderWatch::Result::Failed) settling.broken = true;
        if (result != FolderWatch::Result::Changed) break;
        bool lost = false;
        settling.arrived.merge(myWatch.TakeArrivals(lost));
        settling.broken = settling.broken || lost;
        settling.seen = true;
        // A change inside a kept tree never holds up what arrived.
        if (myWatch.TakeFolderChanged()) settling.dueAt = std::chrono::steady_clock::now() + myTimings.wait;
    }
    std::erase_if(settling.arrived, [&](const std::string &name) { return settling.kept.contains(name); });
    return !settling.broken && !settling.arrived.empty() && std::chrono::steady_clock::now() >= settling.dueAt;
}

bool TrashMonitor::KeepArrivals() {
    if (ShouldStop()) return false;
    if (!ArrivalsDue()) return true;
    mySettling->arrivalsOnly = true;
    const int result = ScanTrashFolder();
    mySettling->arrivalsOnly = false;
    mySettling->arrived.clear();
    mySettling->broken = result != kScanDone;
    return result != kScanStopped;
}

// What the population could not settle (copied items kept again, entries resumed) is settled
// by the first scan: it ends between two items of the Trash's top where a scan of what arrived
// is due, and goes on after it.
bool TrashMonitor::SettleTrash() {
    int result;
    while ((result = ScanTrashFolder()) == kScanInterrupted)
        if (!KeepArrivals()) return false;
    return result == kScanDone && !mySettling->broken;
}

bool TrashMonitor::ArrivedOnly(std::vector<std::string> &names) const {
    if (!mySettling || !mySettling->arrivalsOnly) return false;
    names.assign(mySettling->arrived.begin(), mySettling->arrived.end());
    return true;
}

// One wait after the last of a burst of changes (see ChangeBurst), checks "Trashed" and scans
// the Trash; with no change at all, scans again after the idle waits. The changes of the Trash's
// top and those inside its kept trees are two bursts: a tree written on and on never holds up
// what enters the top. The thread sleeps until the next of these is due, or until the watch or
// a stop wakes it. Lost when the Trash folder went away (or the watch broke after it had been
// watched); failed when a scan failed, or the watch broke at once on a folder that is still
// there. Renamed when the volume goes by another name now than the one its items folder's lock
// was taken under.
TrashMonitor::WatchEnd TrashMonitor::WatchTrashFolder(const std::string &trash, ino_t watched) {
    using Clock = ChangeBurst::Clock;
    const Clock::time_point began = Clock::now();
    Clock::time_point lastScan = began;
    ChangeBurst top, inside;  // not scanned yet
    bool answered = false;
    // A volume's name may go to another volume meanwhile (a clash that showed late, a note that
    // another agent changed): looked at every wait, so that the lock of the name it goes by now
    // is taken within moments, and the one of its old name, which another volume's monitor
    // waits for, let go of.
    Clock::time_point nameDue = CopySettings().IsVolume() ? began + myTimings.wait : Clock::time_point::max();
    while (!ShouldStop()) {
        const Clock::time_point now = Clock::now();
        if (now >= nameDue) {
            if (LostName()) return WatchEnd::Renamed;
            nameDue = now + myTimings.wait;
        }
        const bool changed = top.Pending() || inside.Pending();
        const Clock::time_point due =
            changed ? std::min(top.Due(myTimings.wait, myTimings.longestWait),
                               inside.Due(myTimings.wait, myTimings.longestWait))
                    : lastScan + myTimings.wait * myTimings.idleWaits;
        if (now < due) {
            // Rounded up, so that the wait never ends just before its deadline.
            switch (myWatch.Wait(std::chrono::ceil<std::chrono::milliseconds>(std::min(due, nameDue) - now))) {
            case FolderWatch::Result::Failed: {
                struct stat st;
                const bool gone = lstat(trash.c_str(), &st) != 0 || st.st_ino != watched;
                answered = answered || Clock::now() - began >= myTimings.wait;
                return answered || gone ? WatchEnd::Lost : WatchEnd::Failed;
            }
            case FolderWatch::Result::Changed:
                answered = true;
                (myWatch.TakeFolderChanged() ? top : inside).Note(Clock::now());
                continue;
            case FolderWatch::Result::Stopped:
            case FolderWatch::Result::TimedOut:
                continue;  // looked at again: stopped, or is anything due now?
            }
        }
        // The place's Trash is another folder now (a shared ".Trash" was made): watched from now
        // on. One that cannot be found is left to the scan.
        if (const std::string now = CopySettings().TrashPath(); !now.empty() && now != trash) return WatchEnd::Lost;
        if (changed) CheckItems(true);
        const int result = ScanTrashFolder();
        if (result == kScanStopped) return WatchEnd::Stopped;
        if (result != kScanDone) return WatchEnd::Failed;
        // The scan took what every tree saw.
        top.Clear();
        inside.Clear();
        lastScan = Clock::now();
    }
    return WatchEnd::Stopped;
}

// One agent per items folder, on every volume as at home: a second agent of the same user
// (another session on the same home) stays idle, not checking, until the first lets go.
// False when stopped, or when the items folder cannot be had.
bool TrashMonitor::TakeItemsFolder() {
    const TrovemarkSettings settings = CopySettings();
    const std::string items = settings.TrovemarkPath();
    Utility::CreateDirectory(items);
    if (!settings.IsTrovemarkPathSafe()) return false;
    // A volume names itself on itself, for when nothing else tells its name and type.
    if (settings.IsVolume()) TMNoteVolume(items.c_str());
    if (!myItemsLock.Open(items)) return false;
    bool waiting = false, taken = false;
    while (!taken) {
        if (myItemsLock.TryTake()) {
            // Taken under a name the volume no longer goes by (a clash with another volume showed
            // meanwhile), the lock is the other volume's: it is let go of at once.
            taken = myItemsLock.Names(items);
        } else {
            if (!waiting) {
                EndChecking(true);
                if (!myWatch.Open(myItemsLock.Folder(), FolderWatch::Events::EntriesAndClosedFiles)) return false;
                waiting = true;
            }
            // The holder lets go by closing the lock file, and the lock goes a moment after the
            // closing is reported; the holder may work on another volume of the same name, which
            // shows only as the names are learnt again: both are looked at again every wait.
            const FolderWatch::Result result = myWatch.Wait(myTimings.wait);
            if (result == FolderWatch::Result::Stopped || result == FolderWatch::Result::Failed) break;
            if (myItemsLock.StillNames()) continue;
        }
        if (!taken && !myItemsLock.Open(items)) break;
    }
    if (waiting) myWatch.Close();
    if (!taken) return false;
    {
        std::lock_guard lock(myNameLock);
        myNamed = settings.IsVolume() ? items : std::string();
        myNameDue = std::chrono::steady_clock::now() + myTimings.wait;
    }
    // The population that follows is a check of its own: none may run beside it.
    std::lock_guard lock(myCheckStateLock);
    myChecking = myHoldsItems = true;
    return true;
}

// Runs while the monitor is "checking" since its construction, so no check works on the
// record map beside it; a check asked for meanwhile is dropped, as any check while one runs.
void TrashMonitor::PopulateFolders() {
    const TrovemarkSettings settings = CopySettings();
    std::vector<std::string> incomplete;
    if (settings.IsTrovemarkPathSafe()) {
        const std::string trash = settings.TrashPath();
        const std::string trashed = Subfolder(settings.TrovemarkPath(), kTrashed);
        FinishAbandonedDeletions(trashed);
        FinishAbandonedDeletions(Subfolder(settings.TrovemarkPath(), kDeleted));
        EntryReader entries(trashed);
        for (std::string name; KeepArrivals() && entries.Next(name);) {
            RemoveUnfinished(trashed + "/" + name, name);
            auto record = GetItemData(RecordPath(trashed + "/" + name, name));
            if (!record && CutShort(trash, trashed + "/" + name, name)) {
                incomplete.push_back(name);
                continue;
            }
            if (!record) record = RemakeRecord(trash, trashed + "/" + name, name, 0);
            if (record && AdoptsCopiedItem(trash, trashed + "/" + name, *record))
                record = GetItemData(RecordPath(trashed + "/" + name, name));
            // One whose record cannot be written now keeps its data: the checks try again.
            if (record) AddPopulated(trash, name, *record);
        }
        // Entries cut short resume once every recorded one is known, unless another keeps their
        // item; those that do not are settled (see SettleCutShort).
        const std::string deleted = Subfolder(settings.TrovemarkPath(), kDeleted);
        for (const std::string &name : incomplete) {
            if (!KeepArrivals()) break;
            if (const auto record = ResumeEntry(trash, trashed, name))
                AddPopulated(trash, name, *record);
            else
                SettleCutShort(trash, trashed, deleted, name);
        }
    }
    // A scan requested while the population ran waits for this monitor to be idle again.
    EndChecking(true);
}

// An entry that came with a volume copied whole recorded its item by an inode number of the
// volume it was copied from: its item here is the one of its name in the Trash that holds the
// very files the entry keeps (a copy made with its links), and it is recorded anew. Anything else there
// is another item: the entry then counts as emptied, and keeps its copy.
bool TrashMonitor::AdoptsCopiedItem(const std::string &trash, const std::string &entryFolder,
                                    TrovemarkData &record) const {
    const std::string item = trash + "/" + record.Name();
    if (trash.empty() || !record.ItemPath().empty() || !record.MadeOnAnotherVolume() ||
        !Vouched(IsKept(entryFolder + "/" + record.Name(), AT_FDCWD, item, false)))
        return false;
    record.SetOriginal(item);
    return record.Save("");
}

// Its item, found by identity where it lies in the Trash now, is known as preserved. An entry
// that a scan of what arrived made meanwhile under its key stays known beside it: that one was
// made from the item as it is now, and the record may be of another that had its inode.
void TrashMonitor::AddPopulated(const std::string &trash, const std::string &name, TrovemarkData &record) {
    const std::string where = record.ItemPath();
    const auto key = where.empty() || trash.empty() || !LiesWithin(where, trash) ? std::nullopt : KeyOf(where.c_str());
    if (key) AddKnown(*key, {name, record.Name(), key->Born() && record.Item().BirthVouches()}, true);
    myTrashedRecords.insert_or_assign(EntryId(name), TrashedRecord(record));
}

// The copy resumes in its own entry: once the item is emptied, the entry goes to "Deleted" with
// all that was kept, and a stick pulled out during a copy costs no second one.
std::unique_ptr<TrovemarkData> TrashMonitor::ResumeEntry(const std::string &trash, const std::string &trashed,
                                                         const std::string &uuid) {
    const std::string folder = trashed + "/" + uuid, name = KeptName(folder, uuid);
    const NewEntry entry{uuid, folder, name, trash + "/" + name};
    struct stat keptSt, itemSt;
    if (name.empty() || lstat((folder + "/" + name).c_str(), &keptSt) != 0 ||
        lstat(entry.itemPath.c_str(), &itemSt) != 0)
        return nullptr;
    const auto key = KeyOf(entry.itemPath.c_str());
    if (!key || !FindKnown(*key).empty()) return nullptr;
    if (!entry.SaveRecord(static_cast<uint32_t>(itemSt.st_ino), Utility::SizeOf(folder + "/" + name), S_ISDIR(keptSt.st_mode)))
        return nullptr;
    return GetItemData(RecordPath(folder, uuid));
}

// What an entry cut short keeps goes only where nothing is kept, or another entry of the item keeps
// the very same files; otherwise it may be all that is left of the item (gone from the Trash, or a
// record that could not be written): it goes to "Deleted" with all it kept, and expires there as
// any other. Without room for its record it goes all the same, and is recorded there once it can.
void TrashMonitor::SettleCutShort(const std::string &trash, const std::string &trashed, const std::string &deleted,
                                  const std::string &uuid) {
    const std::string folder = trashed + "/" + uuid;
    if (KeepsNothing(folder, uuid) || KeptElsewhere(trash, trashed, folder, uuid)) {
        Utility::DeleteDirectory(folder);
        return;
    }
    WriteKeptRecord("", folder, uuid, AgentClock::Now());
    Utility::CreateDirectory(deleted);
    if (Utility::IsOwnFolder(deleted) &&
        renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, (deleted + "/" + uuid).c_str(), RENAME_NOREPLACE) == 0)
        std::fprintf(stderr,
                     "TrovemarkAgent: the entry %s was cut short as it was made and cannot resume; it went to "
                     "\"Deleted\" with what it kept\n",
                     folder.c_str());
}

bool TrashMonitor::KeptElsewhere(const std::string &trash, const std::string &trashed, const std::string &folder,
                                 const std::string &uuid) {
    const std::string name = KeptName(folder, uuid);
    const auto key = trash.empty() ? std::nullopt : KeyOf((trash + "/" + name).c_str());
    if (name.empty() || !key) return false;
    const std::vector<KnownItem> others = FindKnown(*key);
    return std::any_of(others.begin(), others.end(), [&](const KnownItem &other) {
        return Utility::HoldsKept(folder + "/" + name, AT_FDCWD, trashed + "/" + other.entry + "/" + other.name,
                                  myNodesLast) == Utility::Held::VeryFiles;
    });
}

// The record is written last, so an entry without one was cut short while it was made, or lost
// its record by hand later. The first, while the Trash still holds that very item (not just one
// of its name), resumes or is settled (see ResumeEntry, SettleCutShort), and so may the second:
// nothing is lost. So is an entry that keeps nothing. Otherwise what the entry keeps may be all that is left of
// the item: it is given a record again.
bool TrashMonitor::CutShort(const std::string &trash, const std::string &entryFolder, const std::string &uuid) const {
    const std::string name = KeptName(entryFolder, uuid);
    return name.empty() || (access(RecordPath(entryFolder, uuid).c_str(), F_OK) != 0 && !trash.empty() &&
                            Vouched(IsKept(entryFolder + "/" + name, AT_FDCWD, trash + "/" + name, false)));
}

std::unique_ptr<TrovemarkData> TrashMonitor::RemakeRecord(const std::string &trash, const std::string &entryFolder,
                                                          const std::string &uuid, double timestamp) const {
    const std::string path = RecordPath(entryFolder, uuid);
    const bool stood = access(path.c_str(), F_OK) == 0;
    if (!WriteKeptRecord(trash, entryFolder, uuid, timestamp)) return nullptr;
    if (stood)
        std::fprintf(stderr, "TrovemarkAgent: the record %s could not be read; it was written again\n", path.c_str());
    else
        std::fprintf(stderr,
                     "TrovemarkAgent: the entry %s had no record (cut short as it was made, or its record was "
                     "removed); one was written from what it keeps\n",
                     entryFolder.c_str());
    return GetItemData(path);
}

bool TrashMonitor::WriteKeptRecord(const std::string &trash, const std::string &entryFolder, const std::string &uuid,
                                   double timestamp) const {
    const std::string name = KeptName(entryFolder, uuid);
    const std::string kept = entryFolder + "/" + name;
    struct stat keptSt, itemSt;
    if (name.empty() || lstat(kept.c_str(), &keptSt) != 0) return false;
    const std::string item = trash.empty() ? std::string() : trash + "/" + name;
    const bool isItem =
        !item.empty() && lstat(item.c_str(), &itemSt) == 0 && IsKept(kept, AT_FDCWD, item, false) != Match::None;
    TrovemarkData record;
    record.SetName(name);
    record.SetDirectory(S_ISDIR(keptSt.st_mode));
    record.SetNodeID(static_cast<uint32_t>(isItem ? itemSt.st_ino : keptSt.st_ino));
    record.SetSize(Utility::SizeOf(kept));
    record.SetDateDeleted(timestamp);
    if (isItem) record.SetOriginal(item);
    return record.Save(RecordPath(entryFolder, uuid));
}

// The scan's walk of the Trash: each item at its top is preserved, and the mirror of a folder
// (new, or preserved before and mirrored again) goes through the folder's tree with the walk.
class TrashMonitor::TrashScan : public treewalk::Visitor {
public:
    TrashScan(TrashMonitor &monitor, const TrovemarkSettings &settings)
        : myMonitor(monitor), mySettings(settings), myTrash(Utility::RemoveSlash(settings.TrashPath())),
          myTrashed(Subfolder(settings.TrovemarkPath(), kTrashed)),
          myDeleted(Subfolder(settings.TrovemarkPath(), kDeleted)), mySettledBefore(SettledBefore()) {}
    ~TrashScan() override {
        // Cut short: a new entry that keeps nothing yet goes; what was kept stays for a later scan
        // or the next start to resume.
        if (myCopy && myCopyIsNew) myMonitor.DropEntry(myCopyEntry);
    }

    // Between two items of the Trash's top, what arrived may be due first (see SettleTrash).
    bool Stop() override {
        myInterrupted = myInterrupted || (!myCopy && myMonitor.ArrivalsDue());
        return myStopped = myInterrupted || myMonitor.ShouldStop();
    }
    treewalk::Descend EnterFolder(const treewalk::Entry &entry, int folder, std::vector<std::string> &only) override {
        if (entry.depth == 0) return myMonitor.ArrivedOnly(only) ? treewalk::Descend::Only : treewalk::Descend::All;
        if (entry.depth == 1 && !StartCopy(entry)) return treewalk::Descend::Skip;
        const treewalk::Descend descend = myCopy->EnterFolder(entry, folder, only);
        if (entry.depth == 1 && descend == treewalk::Descend::Skip) EndCopy();
        return descend;
    }
    mode_t OpenUp(const treewalk::Entry &entry) override { return entry.depth == 0 ? 0 : myCopy->OpenUp(entry); }
    void LeaveFolder(const treewalk::Entry &entry, int folder, bool complete) override {
        if (entry.depth == 0) return;
        myCopy->LeaveFolder(entry, folder, complete);
        if (entry.depth == 1) EndCopy();
    }
    void Item(const treewalk::Entry &entry) override {
        if (entry.depth == 0) return;  // no Trash folder at all
        if (entry.depth > 1) {
            myCopy->Item(entry);
            return;
        }
        // Every item at the Trash's top is one, whatever its name or kind.
        const auto key = myMonitor.KeyOf(entry.name, entry.parent);
        if (!key) return;
        if (const auto known = Known(*key, entry).item) {
            myMet.insert(known->entry);
            myMonitor.RecordIfUnrecorded({known->entry, myTrashed + "/" + known->entry, known->name, ItemPath(entry)},
                                         entry.st);
        } else {
            myMonitor.PreserveItem(myTrashed, ItemPath(entry), entry, *key);
        }
    }

    bool Stopped() const { return myStopped; }
    // Some folder is not what its entry keeps any more (see ScanContext::Refused).
    bool KeepAnew() const { return myKeepAnew; }
    bool Interrupted() const { return myInterrupted; }
    // The entries whose folders this scan mirrored.
    const std::set<std::string> &Mirrored() const { return myMirrored; }
    // The entries made before of the items it met.
    const std::set<std::string> &Met() const { return myMet; }
    // The watches of the folders it walked, and of those that left their trees.
    const std::set<int> &Watched() const { return myWatched; }
    const std::vector<int> &Forgotten() const { return myForgotten; }

private:
    std::string ItemPath(const treewalk::Entry &entry) const { return myTrash + "/" + entry.name; }

    // A new entry keeps nothing yet. Where inode numbers do not last, a kept copy cannot be told
    // from a namesake: the entry follows only the folder it was watching.
    ScanContext::Others Others(Match match) const {
        if (myCopyIsNew || match == Match::Followed || (myMonitor.myNodesLast && myMonitor.Vouched(match)))
            return ScanContext::Others::Followed;
        return myMonitor.myNodesLast ? ScanContext::Others::KeptUnlessSameBytes
                                     : ScanContext::Others::KeptUnlessSameSizeAndTime;
    }

    // The entry that keeps the item, how the two were matched, and whether a walk of the kept
    // tree told it.
    struct KnownMatch {
        std::optional<KnownItem> item;
        Match match = Match::None;
        bool walked = false;
    };
    // The entry that keeps the item: one known under its key whose tree it is, else one revived
    // from "Deleted". The folder the entry was watching is its own, whatever changed in it. A tree
    // found at rest was matched before; it is taken as it was found then, or where that is not
    // remembered, as one that may only be added to.
    KnownMatch Known(const ItemKey &key, const treewalk::Entry &entry) {
        const std::vector<KnownItem> candidates = myMonitor.FindKnown(key);
        for (const KnownItem &known : candidates)
            if (S_ISDIR(entry.st.st_mode) && myMonitor.Follows(known.entry, entry.st)) return {known, Match::Followed};
        for (const KnownItem &known : candidates) {
            if (AtRest(known.entry, entry.st))
                return {known, myMonitor.myNodesLast && known.vouched ? Match::BirthTime : Match::Alike};
            const Match match = myMonitor.IsKept(myTrashed + "/" + known.entry + "/" + known.name, entry.parent,
                                                 entry.name, known.vouched);
            if (match != Match::None) return {known, match, match != Match::BirthTime};
        }
        const std::optional<KnownItem> revived = myMonitor.Revive(mySettings, key, entry, ItemPath(entry));
        return {revived, revived ? Match::BirthTime : Match::None};  // revived only on a vouched match
    }

    // The very folder the entry's last mirror walked (same inode and status-change time), whose
    // watches saw no change since: it holds what was kept.
    bool AtRest(const std::string &entry, const struct stat &st) const {
        const auto mirror = myMonitor.myMirrors.find(entry);
        return mirror != myMonitor.myMirrors.end() && mirror->second.quiet && mirror->second.node == st.st_ino &&
               Utility::SameTime(mirror->second.changed, st.st_ctim);
    }

    // A folder preserved before is mirrored again: what was added or saved over since joins
    // its entry. False when the folder is passed over (what cannot be examined now is tried
    // again at the next scan).
    bool StartCopy(const treewalk::Entry &entry) {
        const auto key = myMonitor.KeyOf(entry.name, entry.parent);
        if (!key) return false;
        const KnownMatch match = Known(*key, entry);
        const std::optional<KnownItem> &known = match.item;
        myCopyIsNew = !known;
        myCopyProof = match.walked ? std::optional(static_cast<Utility::Held>(match.match)) : std::nullopt;
        if (known) {
            myMet.insert(known->entry);
            myCopyEntry = {known->entry, myTrashed + "/" + known->entry, known->name, ItemPath(entry)};
            if (!Utility::IsOwnFolder(myCopyEntry.folder)) return false;
            myMonitor.AddUUID(myCopyEntry.uuid);  // a check leaves it alone while it is filled
        } else {
            myCopyEntry = myMonitor.StartEntry(myTrashed, entry.name, ItemPath(entry), *key);
        }
        myMirrored.insert(myCopyEntry.uuid);
        myCopy = std::make_unique<ScanContext>(myCopyEntry.folder, myCopyEntry.name,
                                               ScanContext::Places{ItemPath(entry), myDeleted},
                                               myMonitor.myMirrors[myCopyEntry.uuid],
                                               mySettledBefore, myMonitor.myLinksRefused, !myMonitor.myNodesLast,
                                               &myMonitor.myWatch, Others(match.match));
        return true;
    }

    void EndCopy() {
        for (const int watch : myCopy->Watches()) {
            myMonitor.myTreeWatches[watch] = myCopyEntry.uuid;
            myWatched.insert(watch);
        }
        myForgotten.insert(myForgotten.end(), myCopy->Forgotten().begin(), myCopy->Forgotten().end());
        myMonitor.EndCopy(*myCopy, myCopyEntry, myCopyIsNew);
        myMonitor.NoteRest(myCopyEntry, myCopy->Differs() ? Utility::Held::No : myCopyProof);
        myMonitor.NoteFollowed(myCopyEntry, !myCopy->Refused());
        // What its entry keeps stays there, to be emptied with it or found put back by a check;
        // the tree as it is now is kept anew by the scan that follows at once.
        if (!myCopyIsNew && myCopy->Refused()) {
            myMonitor.ForgetEntry(myCopyEntry.uuid);
            myKeepAnew = true;
        }
        myCopy.reset();
        // An entry made before has its record: a check may look at it again at once.
        if (!myCopyIsNew) myMonitor.RemoveUUID(myCopyEntry.uuid);
    }

    TrashMonitor &myMonitor;
    const TrovemarkSettings &mySettings;
    const std::string myTrash;
    const std::string myTrashed;
    const std::string myDeleted;
    const timespec mySettledBefore;
    std::unique_ptr<ScanContext> myCopy;  // the folder being mirrored, with its entry
    NewEntry myCopyEntry;
    bool myCopyIsNew = false;
    std::optional<Utility::Held> myCopyProof;  // what this scan's walk proved of the folder
    bool myStopped = false;
    bool myKeepAnew = false;
    bool myInterrupted = false;
    std::set<std::string> myMirrored;
    std::set<std::string> myMet;
    std::set<int> myWatched;
    std::vector<int> myForgotten;
};

int TrashMonitor::ScanTrashFolder() {
    const TrovemarkSettings settings = CopySettings();
    const std::string trash = settings.TrashPath();
    if (trash.empty()) return kScanFailed;
    const std::string trashed = Subfolder(settings.TrovemarkPath(), kTrashed);
    // Each folder is checked before anything is made inside it.
    Utility::CreateDirectory(settings.TrovemarkPath());
    if (!settings.IsTrovemarkPathSafe()) return kScanFailed;
    Utility::CreateDirectory(trashed);
    if (!Utility::IsOwnFolder(trashed)) return kScanFailed;

    TakeTouchedTrees();
    // Folders found settled before may change again at the times they had.
    if (WallClockSteppedBack(myWallClockOffset))
        for (auto &[_, tree] : myMirrors) ForEachFolder(tree, [](FolderMemo &memo) { memo.settled = false; });
    LearnLinks(settings.TrovemarkPath());
    bool walked, stopped, interrupted, again;
    do {
        const std::set<std::string> unrecorded = myUnrecorded;
        TrashScan scan(*this, settings);
        walked = treewalk::Walk(AT_FDCWD, trash, scan);
        stopped = scan.Stopped();
        interrupted = scan.Interrupted();
        UnwatchFolders(scan.Forgotten(), scan.Watched());
        // What was found in folders no longer in the Trash is of no more use (a scan of what
        // arrived passes over the rest).
        const bool whole = walked && !(mySettling && mySettling->arrivalsOnly);
        if (whole &&
            std::erase_if(myMirrors, [&](const auto &mirror) { return !scan.Mirrored().contains(mirror.first); }))
            UnwatchForgotten();
        // An entry whose item left before its record could be written is the checks' to record.
        if (whole && !stopped)
            for (const std::string &entry : unrecorded)
                if (!scan.Met().contains(entry)) myUnrecorded.erase(entry);
        myRests.ForgetUnless([&](const std::string &entry) { return myMirrors.contains(entry); });
        // A check that ran meanwhile may have taken another folder in its place for its item.
        if (myFollowed.ForgetUnless([&](const std::string &entry) { return myMirrors.contains(entry); }))
            CheckItems(true);
        again = walked && !stopped && scan.KeepAnew();
    } while (again);
    ClearUUIDs();
    if (stopped) return interrupted ? kScanInterrupted : kScanStopped;
    return walked ? kScanDone : kScanFailed;
}

// Learnt from a file of the agent's own in the items folder, never from an item's refusal (an
// append-only file, another user's): one such file is copied alone, and the rest linked.
void TrashMonitor::LearnLinks(const std::string &itemsFolder) {
    if (myLinksKnown) return;
    const int folder = open(itemsFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const std::optional<bool> takes = folder >= 0 ? Utility::TakesLinks(folder) : std::nullopt;
    if (folder >= 0) close(folder);
    if (!takes) return;
    myLinksKnown = true;
    myLinksRefused = !*takes;
    // The folders walked before were watched for their entries alone, unless the volume was one
    // that may make no links (FAT, exFAT: inode numbers that do not last).
    if (myLinksRefused && myNodesLast) ListTreesAgain();
}

// An item found emptied was only taken out of the Trash, and is back: its entry returns
// from "Deleted" to "Trashed" rather than keeping the item twice. Its record's alias names the
// item where it is now (a record made again without one would send it back to "Deleted").
// Expiry, which may be deleting the entry at this moment, takes it from the emptied ones first,
// so only one of the two ever has it.
std::optional<TrashMonitor::KnownItem> TrashMonitor::Revive(const TrovemarkSettings &settings, const ItemKey &key,
                                                            const treewalk::Entry &item, const std::string &itemPath) {
    std::vector<KnownItem> candidates;
    {
        std::lock_guard lock(mySettingsLock);
        candidates = EntriesUnder(myEmptied, key);
    }
    const std::string deletedFolder = Subfolder(settings.TrovemarkPath(), kDeleted);
    const auto emptied = std::find_if(candidates.begin(), candidates.end(), [&](const KnownItem &candidate) {
        return Vouched(IsKept(deletedFolder + "/" + candidate.entry + "/" + candidate.name, item.parent, item.name,
                              candidate.vouched)) &&
               ForgetEmptied(candidate.entry, key);
    });
    if (emptied == candidates.end()) return std::nullopt;
    const std::string trashed = Subfolder(settings.TrovemarkPath(), kTrashed) + "/" + emptied->entry;
    const std::string deleted = deletedFolder + "/" + emptied->entry;
    AddUUID(emptied->entry);  // a check leaves it alone until its record is right again
    if (!Utility::IsOwnFolder(deleted) ||
        renameat2(AT_FDCWD, deleted.c_str(), AT_FDCWD, trashed.c_str(), RENAME_NOREPLACE) != 0)
        return std::nullopt;
    StampRecord(RecordPath(trashed, emptied->entry), 0, itemPath);
    AddKnown(key, *emptied);
    return *emptied;
}

TrashMonitor::NewEntry TrashMonitor::StartEntry(const std::string &trashed, const std::string &name,
                                                const std::string &itemPath, const ItemKey &key) {
    NewEntry entry;
    entry.uuid = GenerateUUID();
    entry.folder = trashed + "/" + entry.uuid;
    entry.name = name;
    entry.itemPath = itemPath;
    // Known as in the making before it exists, so that a check never takes it for incomplete.
    AddUUID(entry.uuid);
    AddKnown(key, {entry.uuid, entry.name, key.Born()});
    Utility::CreateDirectory(entry.folder);
    return entry;
}

// A tree that is settled and watched whole changes only where its watches see it: a proof made
// of it stands until then, this scan's own too (a change since its walk unsettles the tree). That
// holds for copies too where the volume makes no links, as a file changes only through its path
// there, which the watches see written. Elsewhere a copy does not follow a change made in place
// through another link, which no watch sees: a tree holding one, like anything else, is looked at
// again by every check. A tree found holding other bytes than kept holds them at rest too.
void TrashMonitor::NoteRest(const NewEntry &entry, const std::optional<Utility::Held> &proof) {
    if (proof == Utility::Held::No) myRests.Disprove(entry.uuid);
    const auto mirror = myMirrors.find(entry.uuid);
    if (mirror != myMirrors.end() && mirror->second.quiet && !mirror->second.lookInside)
        myRests.Rests(entry.uuid, entry.itemPath, mirror->second.node, mirror->second.changed, proof);
    else
        myRests.Forget(entry.uuid);
}

void TrashMonitor::NoteFollowed(const NewEntry &entry, bool followed) {
    struct stat st;
    if (followed && lstat(entry.itemPath.c_str(), &st) == 0 && Follows(entry.uuid, st))
        myFollowed.Follow(entry.uuid, entry.itemPath, st.st_ino);
    else
        myFollowed.Forget(entry.uuid);
}

void TrashMonitor::ListTreesAgain() {
    myRests.ForgetAll();
    for (auto &[_, tree] : myMirrors) {
        tree.quiet = false;
        ForEachFolder(tree, [](FolderMemo &memo) { MarkWritten(memo, {.names = {}, .all = true}); });
    }
}

// A file written in place changes no time of its folder: the folder is listed again, and what
// its watch saw is looked at until then.
void TrashMonitor::MarkWritten(FolderMemo &memo, const FolderWatch::Names &names) {
    memo.settled = false;
    if (!memo.written) memo.written = std::make_unique<FolderWatch::Names>();
    memo.written->Add(names);
}

// Only an entry that keeps nothing goes: one that keeps part of its item stays known without its
// record, which the next scan of its item or a check writes once it can (a full volume), or the
// next start resumes (cut short).
void TrashMonitor::DropEntry(const NewEntry &entry) {
    if (!KeepsNothing(entry.folder, entry.uuid)) {
        myUnrecorded.insert(entry.uuid);
        return;
    }
    myUnrecorded.erase(entry.uuid);
    Utility::DeleteDirectory(entry.folder);
    ForgetEntry(entry.uuid);
    if (myMirrors.erase(entry.uuid)) UnwatchForgotten();
}

// A tree with a folder that changed since it was walked is walked again; so is every tree
// when the watch lost events or was opened anew (its watches are all gone then).
void TrashMonitor::TakeTouchedTrees() {
    bool lost;
    std::map<std::string, std::map<int, FolderWatch::Names>> touched;  // by tree
    for (auto &[watch, names] : myWatch.TakeTouched(lost)) {
        const auto tree = myTreeWatches.find(watch);
        if (tree == myTreeWatches.end()) continue;
        touched[tree->second].emplace(watch, std::move(names));
        myRests.Forget(tree->second);
        // Its top folder went: what stands at its place now is another.
        if (const auto mirror = myMirrors.find(tree->second);
            mirror != myMirrors.end() && mirror->second.watch == watch && !myWatch.Holds(watch))
            myFollowed.Forget(tree->second);
    }
    for (const auto &[entry, watches] : touched)
        if (const auto mirror = myMirrors.find(entry); mirror != myMirrors.end()) {
            mirror->second.quiet = false;
            ForEachFolder(mirror->second, [&](FolderMemo &memo) {
                const auto names = watches.find(memo.watch);
                if (names != watches.end()) MarkWritten(memo, names->second);
            });
        }
    if (!lost) return;
    myRests.ForgetAll();
    myFollowed.ForgetAll();
    // Where no other link tells a change made in place, every folder may have been written.
    if (myLinksRefused) ListTreesAgain();
    // The kernel holds none of their watches any more: each folder is watched anew when walked.
    for (auto &[_, tree] : myMirrors) {
        tree.quiet = false;
        ForEachFolder(tree, [](FolderMemo &memo) { memo.watch = -1; });
    }
    myTreeWatches.clear();
}

// The folders of trees no longer mirrored (put back, emptied) are watched no more.
void TrashMonitor::UnwatchForgotten() {
    std::erase_if(myTreeWatches, [&](const auto &tree) {
        if (myMirrors.contains(tree.second)) return false;
        myWatch.RemoveFolder(tree.first);
        return true;
    });
}

// A folder that left its tree is watched no more, unless the same folder came back in a tree
// (moved inside the Trash: a folder has one watch wherever it is).
void TrashMonitor::UnwatchFolders(const std::vector<int> &forgotten, const std::set<int> &watched) {
    for (const int watch : forgotten) {
        if (watched.contains(watch)) continue;
        myWatch.RemoveFolder(watch);
        myTreeWatches.erase(watch);
    }
}

void TrashMonitor::EndCopy(const ScanContext &copy, const NewEntry &entry, bool isNew) {
    // One recorded before keeps its record; the size is read again when it is emptied.
    if (!isNew && !myUnrecorded.contains(entry.uuid)) return;
    if (copy.HasMirror())
        RecordEntry(entry, copy.NodeID(), copy.TotalSize(), true);
    else
        DropEntry(entry);
}

void TrashMonitor::RecordEntry(const NewEntry &entry, uint32_t nodeID, double size, bool directory) {
    if (entry.SaveRecord(nodeID, size, directory))
        myUnrecorded.erase(entry.uuid);
    else
        DropEntry(entry);
}

void TrashMonitor::RecordIfUnrecorded(const NewEntry &entry, const struct stat &st) {
    if (myUnrecorded.contains(entry.uuid))
        RecordEntry(entry, static_cast<uint32_t>(st.st_ino), static_cast<double>(st.st_size), S_ISDIR(st.st_mode));
}

void TrashMonitor::PreserveItem(const std::string &trashed, const std::string &itemPath, const treewalk::Entry &item,
                                const ItemKey &key) {
    const NewEntry entry = StartEntry(trashed, item.name, itemPath, key);
    const struct stat &st = item.st;
    const int folder = open(entry.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const Utility::Scratch scratch{folder, Utility::TemporaryPrefix(entry.uuid)};
    const bool kept =
        folder >= 0 && (S_ISLNK(st.st_mode)
                            ? Utility::PreserveLink(item.parent, item.name, folder, st, scratch)
                            : Utility::PreserveFile(item.parent, item.name, folder, st, scratch, myLinksRefused) !=
                                  Utility::Kept::Not);
    if (folder >= 0) close(folder);
    if (kept)
        RecordEntry(entry, static_cast<uint32_t>(st.st_ino), static_cast<double>(st.st_size), false);
    else
        DropEntry(entry);
}

// ---- The check thread: emptied and put-back items, expiry ----

void *TrashMonitor::CheckThreadCallback(void *monitor) {
    static_cast<TrashMonitor *>(monitor)->HandleCheckThread();
    return nullptr;
}

void TrashMonitor::HandleCheckThread() {
    bool stopped, again;
    do {
        bool trashOnly;
        {
            std::lock_guard lock(myCheckStateLock);
            trashOnly = myTrashOnly;
        }
        stopped = !trashOnly && HandleDeletedItems();
        if (!stopped) HandleTrashedItems();
        // What a walk of a large Trash or items folder took for a while goes back to the system,
        // so that the agent at rest holds little more than its records.
        malloc_trim(0);
        // Whether to check again is decided as checking ends, under one lock: no request is lost
        // between the two.
        std::lock_guard lock(myCheckStateLock);
        again = !stopped && std::exchange(myCheckAgain, false);
        myChecking = again;
    } while (again);
    if (!stopped) TellCoordinator();
}

void TrashMonitor::EndChecking(bool tellCoordinator) {
    {
        std::lock_guard lock(myCheckStateLock);
        myChecking = myCheckAgain = false;  // what was asked during the population is dropped
    }
    if (tellCoordinator) TellCoordinator();
}

void TrashMonitor::TellCoordinator() {
    if (!myCompletion) return;
    CFRunLoopSourceSignal(myCompletion);
    CFRunLoopWakeUp(CFRunLoopGetMain());
}

template <class Record, class Remake>
Record *TrashMonitor::FindRecord(RecordMap<Record> &records, const std::string &folder, const std::string &name,
                                 Remake remake) {
    const EntryId id(name);
    auto known = records.find(id);
    if (known == records.end()) {
        auto record = GetItemData(RecordPath(folder + "/" + name, name));
        if (!record) record = remake();
        if (!record) return nullptr;
        known = records.emplace(id, Record(*record)).first;
    }
    known->second.seen = true;
    return &known->second;
}

bool TrashMonitor::HandleTrashedItems() {
    const TrovemarkSettings settings = CopySettings();
    const std::string trash = settings.TrashPath();
    const std::string trashed = Subfolder(settings.TrovemarkPath(), kTrashed);
    const std::string deleted = Subfolder(settings.TrovemarkPath(), kDeleted);
    UnmarkRecords(myTrashedRecords);
    struct stat st;
    if (trash.empty() || stat(trash.c_str(), &st) != 0) return false;
    const uint32_t trashID = static_cast<uint32_t>(st.st_ino);
    if (!settings.IsTrovemarkPathSafe()) return false;
    Utility::CreateDirectory(deleted);
    if (!Utility::IsOwnFolder(deleted)) return false;
    EntryReader entries(trashed);
    if (!entries.IsOpen()) return false;

    // Put back means found outside the Trash: an item moved within it is still trashed, and so
    // is one left in a Trash this monitor watched before (a volume's ".Trash-$uid" once a shared
    // ".Trash" was made).
    std::set<std::string> trashes;
    {
        std::lock_guard lock(mySettingsLock);
        trashes = myTrashes;
    }
    trashes.insert(trash);
    const auto putBack = [&](uint32_t parentID, const std::string &place) {
        return parentID != trashID && !place.empty() &&
               std::none_of(trashes.begin(), trashes.end(), [&](const std::string &t) { return LiesWithin(place, t); });
    };
    bool stopped = false;
    for (std::string name; !(stopped = ShouldStop()) && entries.Next(name);) {
        if (CheckForUUID(name)) {  // the running scan is still filling it
            if (const auto known = myTrashedRecords.find(EntryId(name)); known != myTrashedRecords.end())
                known->second.seen = true;
            continue;
        }
        TrashedRecord *kept = FindRecord(myTrashedRecords, trashed, name,
                                         [&] { return RemakeRecord(trash, trashed + "/" + name, name, 0); });
        if (!kept) continue;
        // Still where it was last found: nothing else of its record is needed. Where inode
        // numbers do not last, what stands there may be another item of its name.
        FSCatalogInfo info{};
        const std::optional<ItemKey> likely = KeyOf(kept->item);
        if (kept->item.LookUp(kFSCatInfoParentDirID, &info)) {
            const Match match = IsKeptIn(trashed + "/" + name, name, kept->item.Place(), kept->item.BirthVouches());
            if (match != Match::None) {
                if (putBack(info.parentDirID, kept->item.Place()))
                    PutBack(match, kept->item.Place(), trashed, deleted, name, likely);
                continue;
            }
        }
        // It left that place: the record's alias tells whether it still exists, and where. A
        // record lost since it was read is made again; its item, having left, counts as gone.
        auto record = GetItemData(RecordPath(trashed + "/" + name, name));
        if (!record) record = RemakeRecord("", trashed + "/" + name, name, 0);
        if (!record) continue;
        // What stands where it was found without holding what was kept is another of its name:
        // this one counts as gone, and its copy is kept rather than dropped on a guess.
        const Match match = record->IsDeleted() ? Match::None
                                                : IsKeptIn(trashed + "/" + name, name, record->ItemPath(),
                                                           record->Item().BirthVouches());
        if (match == Match::None) {
            MoveToDeleted(*record, trashed, deleted, name, likely);
            continue;
        }
        // One that vanished between the two questions is left to the next check.
        const uint32_t parentID = record->ParentID();
        if (record->IsDeleted()) continue;
        if (putBack(parentID, record->ItemPath()))
            PutBack(match, record->ItemPath(), trashed, deleted, name, likely, record.get());
        else
            kept->item = record->Item();
    }
    // Entries gone from "Trashed" meanwhile were recovered or deleted by someone else.
    if (!stopped)
        DropUnseen(myTrashedRecords, [this](const std::string &name, const TrashedRecord &record) {
            ForgetEntry(name, KeyOf(record.item));
        });
    return stopped;
}

void TrashMonitor::MoveToDeleted(TrovemarkData &record, const std::string &trashed, const std::string &deleted,
                                 const std::string &name, const std::optional<ItemKey> &likely) {
    record.SetDateDeleted(AgentClock::Now());
    // A mirror cut short by a pulled stick may have left a temporary beside it.
    RemoveUnfinished(trashed + "/" + name, name);
    // What was kept, which may have changed in the Trash since it was preserved.
    record.SetSize(Utility::SizeOf(trashed + "/" + name + "/" + record.Name()));
    // Only with its time stamp saved may the entry move: without one it would never expire.
    if (!record.Save("")) return;
    if (rename((trashed + "/" + name).c_str(), (deleted + "/" + name).c_str()) != 0) return;
    // Its inode may be reused by an item trashed later, which must be preserved anew; and
    // the item itself may come back from wherever it went (it was only taken out).
    const std::optional<ItemKey> emptied = MoveToEmptied(name, likely);
    const EntryId id(name);
    myDeletedRecords.insert_or_assign(id, DeletedRecord(record, emptied.value_or(ItemKey{})));
    myTrashedRecords.erase(id);
}

// Put back on a match that no birth time or very file vouches for, the item may be another that
// only looks like it: the entry goes to "Deleted" with its bytes, kept twice at worst until it
// expires.
void TrashMonitor::PutBack(Match match, const std::string &place, const std::string &trashed,
                           const std::string &deleted, const std::string &name, const std::optional<ItemKey> &likely,
                           TrovemarkData *read) {
    if (Vouched(match) && (match < Match::BirthTime || SetAsideLacking(place, trashed + "/" + name, name, deleted))) {
        ForgetPutBack(trashed, name, likely);
        return;
    }
    std::unique_ptr<TrovemarkData> own;
    if (!read) {
        own = GetItemData(RecordPath(trashed + "/" + name, name));
        if (!own) own = RemakeRecord("", trashed + "/" + name, name, 0);
        read = own.get();
    }
    if (read) MoveToDeleted(*read, trashed, deleted, name, likely);
}

bool TrashMonitor::SetAsideLacking(const std::string &place, const std::string &entryFolder, const std::string &uuid,
                                   const std::string &deleted) const {
    const std::string kept = entryFolder + "/" + KeptName(entryFolder, uuid);
    const auto lacking = Utility::Lacking(kept, AT_FDCWD, place, myNodesLast);
    if (!lacking) return false;
    return std::all_of(lacking->begin(), lacking->end(), [&](const std::string &path) {
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? kept : kept + "/" + path.substr(0, slash);
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const bool moved = fd >= 0 && Utility::SetAside(fd, path.substr(slash + 1), deleted, place + "/" + path);
        if (fd >= 0) close(fd);
        return moved;
    });
}

void TrashMonitor::ForgetPutBack(const std::string &trashed, const std::string &name,
                                 const std::optional<ItemKey> &likely) {
    ForgetEntry(name, likely);
    Utility::DeleteDirectory(trashed + "/" + name);
    myTrashedRecords.erase(EntryId(name));
}

bool TrashMonitor::HandleDeletedItems() {
    const TrovemarkSettings settings = CopySettings();
    const std::string deleted = Subfolder(settings.TrovemarkPath(), kDeleted);
    UnmarkRecords(myDeletedRecords);
    if (!settings.IsTrovemarkPathSafe()) return false;
    // Those whose record can neither be read nor written (a full volume) keep their bytes until
    // it can; those that keep nothing go.
    std::vector<std::pair<std::string, std::string>> withoutRecord;
    bool stopped = false;
    {
        EntryReader entries(deleted);
        if (!entries.IsOpen()) return false;
        const double now = AgentClock::Now();
        for (std::string name; !(stopped = ShouldStop()) && entries.Next(name);) {
            // One that lost its record keeps its data: its keep time starts now.
            DeletedRecord *record = FindRecord(myDeletedRecords, deleted, name,
                                               [&] { return RemakeRecord("", deleted + "/" + name, name, now); });
            if (!record) {
                withoutRecord.emplace_back(deleted + "/" + name, name);
                continue;
            }
            // None, or one that cannot be, from a clock that was wrong: its keep time starts
            // now (once the clock reads a time it can store).
            if (record->dateDeleted <= 0 || record->dateDeleted > now) {
                if (now > 0) {
                    record->dateDeleted = now;
                    StampRecord(RecordPath(deleted + "/" + name, name), now);
                }
                continue;
            }
            const bool large = record->size > settings.LargeSize();
            const double keep = large ? settings.LargeSeconds() : settings.DefaultSeconds();
            if (now - record->dateDeleted < keep) continue;
            // Taken from the emptied ones before it is deleted, unless a scan that found its item
            // back took it first to revive it: then it is left to the next pass (where it is gone
            // from "Deleted", or still there when the revival failed).
            if (record->emptied.inode && !ForgetEmptied(name, std::exchange(record->emptied, {}))) continue;
            Utility::DeleteDirectory(deleted + "/" + name);
            myDeletedRecords.erase(EntryId(name));
        }
    }
    // Only the entries this monitor emptied have an item among the emptied ones.
    if (!stopped)
        DropUnseen(myDeletedRecords, [this](const std::string &name, const DeletedRecord &record) {
            if (record.emptied.inode) ForgetEmptied(name, record.emptied);
        });
    for (const auto &[folder, uuid] : withoutRecord)
        if (KeepsNothing(folder, uuid)) Utility::DeleteDirectory(folder);
    return stopped;
}
