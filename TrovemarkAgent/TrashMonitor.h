// Looks after one protected Trash folder (the Trash's files/). A monitor thread watches the
// folder and preserves every item that arrives at its top in the items folder: a file by a
// hard link (a copy where no link is allowed), a folder as a mirror tree of hard links, each
// with its item record in an entry folder of "Trashed". Which items are preserved is known by
// their identity (inode and birth time; on FAT and exFAT, whose inode numbers do not last, their
// name at the Trash's top and contents instead: a folder there is the one kept only while it
// holds what was kept; where no birth time vouches for an inode number, the item must hold what
// was kept too, as a freed number goes to the next new file), and every scan mirrors again what
// is new in the folders preserved before. From time to time a check thread decides what became of them:
// emptied items move to "Deleted" with the time they were found gone, put-back items lose
// their copy, and "Deleted" entries whose keep time ran out are deleted (expiry).
//
// Layout of an items folder:
//   Trashed/<UUID>/<name>         the preserved item       Trashed/<UUID>/<UUID>.plist  its record
//   Deleted/<UUID>/...            the same, once emptied from the Trash
// Nothing of it is kept open between scans: the volume must stay free to be unmounted.
#pragma once

#include "EntryId.h"
#include "FolderWatch.h"
#include "FollowedTrees.h"
#include "ItemsFolderLock.h"
#include "ItemReference.h"
#include "RestingProofs.h"
#include "ScanContext.h"
#include "TrovemarkData.h"
#include "TrovemarkSettings.h"

#include <CoreFoundation/CoreFoundation.h>

#include <fcntl.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The monitor's schedule; tests shorten it.
struct TrashMonitorTimings {
    // How long the Trash stays quiet after the last of a burst of changes before it is scanned.
    std::chrono::milliseconds wait{1000};
    // With no change, the Trash is scanned again after this many quiet waits: a preserved
    // folder that could not be watched whole is looked at again, and an incomplete copy is
    // retried.
    int idleWaits = 11;
    // A burst that never quiets down (a file written on and on inside a kept folder) is scanned
    // this long after its first change all the same.
    std::chrono::milliseconds longestWait{60000};
};

class TrashMonitor {
public:
    // Copies the settings and starts the monitor thread; `completion` (not owned, may be
    // null) is signalled on the main run loop whenever a check ends. `mounted`: a time no later
    // than the volume's mount, if it was just now.
    TrashMonitor(const TrovemarkSettings &settings, CFRunLoopSourceRef completion, TrashMonitorTimings timings = {},
                 std::optional<timespec> mounted = {});
    // Stops and joins both threads; an item being preserved is finished or undone first.
    ~TrashMonitor();
    TrashMonitor(const TrashMonitor &) = delete;
    TrashMonitor &operator=(const TrashMonitor &) = delete;

    // Takes new settings, then starts a check unless one runs (without expiry when trashOnly).
    void Refresh(const TrovemarkSettings &settings, bool trashOnly);
    // Starts a check thread; asked while a check runs, that one runs once more as it ends (but
    // nothing is started for what is asked during the start-up population).
    void CheckItems(bool trashOnly);
    bool IsChecking();
    // The monitor stopped working (its Trash went away, the watch broke): replace it.
    bool HasFailed();
    // It failed before it could take its items folder (no lock folder, an items folder that is
    // not the user's): a new monitor would fail the same way until something else changes.
    bool HasFailedToStart();
    // The settings it works after.
    TrovemarkSettings CopySettings();

    static std::string GenerateUUID();
    // The record at the path, or null when it cannot be read.
    static std::unique_ptr<TrovemarkData> GetItemData(const std::string &path);

private:
    class TrashScan;
    // What a check keeps of each entry; the rest of the record is read from its file when an
    // entry's fate is decided. "seen" marks the entries met by the running walk of the folder.
    struct TrashedRecord {
        ItemReference item;  // where the item was last found
        bool seen = false;
        // Resolves the record's alias, when that was not done yet, for the item's place.
        explicit TrashedRecord(TrovemarkData &record) {
            record.ResolveAlias();
            item = record.Item();
        }
    };
    // An item of the Trash's file system: a reused inode has another birth time. Where inode
    // numbers do not last, `inode` holds a digest of what does instead (PlaceDigest).
    struct ItemKey {
        uint64_t inode = 0;
        int64_t birthSeconds = 0;
        uint32_t birthNanoseconds = 0;
        auto operator<=>(const ItemKey &) const = default;
        // The file system told a birth time (0 where it keeps none).
        bool Born() const { return birthSeconds || birthNanoseconds; }
    };
    // What expiry asks of an entry of "Deleted", and where its item is among the emptied ones.
    struct DeletedRecord {
        double dateDeleted = 0;
        double size = 0;
        ItemKey emptied;  // the key of its item among the emptied ones; inode 0 when it has none
        bool seen = false;
        DeletedRecord(const TrovemarkData &record, const ItemKey &emptiedKey)
            : dateDeleted(record.DateDeleted()), size(record.Size()), emptied(emptiedKey) {}
        explicit DeletedRecord(const TrovemarkData &record) : DeletedRecord(record, ItemKey()) {}
    };
    template <class Record>
    using RecordMap = std::map<EntryId, Record>;
    enum ScanResult { kScanDone = 0, kScanFailed = 1, kScanStopped = 2, kScanInterrupted = 3 };
    struct NewEntry;
    // The entry that keeps an item of the Trash's top, and the item's name inside it.
    // `vouched`: a birth time on both sides vouches for the inode number that matched them, so
    // what the item holds need not be looked at.
    struct KnownItem {
        std::string entry;
        std::string name;
        bool vouched = false;
    };
    // A KnownItem as the maps hold it.
    struct KnownEntry {
        EntryId entry;
        std::string name;
        bool vouched = false;
    };
    std::optional<ItemKey> KeyOf(const char *path, int at = AT_FDCWD) const;
    // The key of the item the reference names, the likely one under which its entry is known
    // (none where inode numbers do not last: the reference does not hold the rest).
    std::optional<ItemKey> KeyOf(const ItemReference &item) const;
    // An entry has one key at most (given when its entry is made, found at a start or revived):
    // looked for under the likely key first, else among all.
    template <class Items>
    static auto FindEntry(Items &items, const EntryId &entry, const std::optional<ItemKey> &likely);
    // The entries known under the key (more than one where inode numbers do not last: an item and
    // namesakes of it that are other items).
    template <class Items>
    static std::vector<KnownItem> EntriesUnder(const Items &items, const ItemKey &key);
    // How an item was matched with what an entry keeps, weakest first (the first three as
    // Utility::Held tells them); Followed: the very folder the entry's last mirror walked, watched
    // since (see FollowedTrees).
    enum class Match { None, Alike, VeryFiles, BirthTime, Followed };
    // The one question asked before kept bytes are replaced or dropped because an item matched
    // (the mirror, a put-back, a revival): a birth time on both sides, or the very files that the
    // kept links hold, vouch for it. Where inode numbers do not last nothing could be linked, and
    // a match by names, sizes and times is taken as it always was.
    bool Vouched(Match match) const;
    // Whether the item `name` of the open folder `at` is the one kept at `kept`: where inode
    // numbers last and a birth time vouches for them, the key or the reference said so already;
    // elsewhere it must hold what was kept.
    Match IsKept(const std::string &kept, int at, const std::string &name, bool vouched) const;
    // The same for the item at the path and the entry folder of "Trashed" of that UUID; a proof
    // made while the item lay at rest stands until a change is seen (see Rest).
    Match IsKeptIn(const std::string &entryFolder, const std::string &uuid, const std::string &path, bool vouched);
    // The folder of that status is the one the entry's last mirror walked, and its watch has not
    // ended since.
    bool Follows(const std::string &entry, const struct stat &st) const;

    static void *MonitorThreadCallback(void *monitor);
    static void *CheckThreadCallback(void *monitor);
    // Unmarks every record before a walk of its folder; after it, those the walk did not meet go,
    // each handed to `forget`.
    template <class Record>
    static void UnmarkRecords(RecordMap<Record> &records);
    template <class Record, class Forget>
    static void DropUnseen(RecordMap<Record> &records, Forget forget);
    // The record of an entry, marked seen: the one read before, else the one on disk, which
    // the map keeps (null when there is none).
    // `remake` answers a record for an entry whose own cannot be read (null when it has none).
    template <class Record, class Remake>
    static Record *FindRecord(RecordMap<Record> &records, const std::string &folder, const std::string &name,
                              Remake remake);
    // A record written anew for an entry whose own cannot be read (removed or damaged by hand),
    // from what the entry keeps: its item's name, kind and size, and `timestamp`. The item of
    // that name in `trash` (unless empty) gives the alias when it is the very file kept, a copy
    // of it, or a folder that holds what was kept; without one the item counts as gone, so the
    // copy is kept.
    // Null when the entry keeps nothing, or no record can be written. The agent's line tells
    // whether a record stood there.
    std::unique_ptr<TrovemarkData> RemakeRecord(const std::string &trash, const std::string &entryFolder,
                                                const std::string &uuid, double timestamp) const;
    // Writes that record without a word; false where RemakeRecord answers null.
    bool WriteKeptRecord(const std::string &trash, const std::string &entryFolder, const std::string &uuid,
                         double timestamp) const;
    // At start-up, an entry without a record it can read was cut short while it was made, or
    // keeps nothing (see PopulateFolders).
    bool CutShort(const std::string &trash, const std::string &entryFolder, const std::string &uuid) const;

    enum class WatchEnd { Stopped, Lost, Failed, Renamed };
    void HandleMonitorThread();
    void LetGoOfItems();
    bool TakeItemsFolder();
    WatchEnd WatchTrashFolder(const std::string &trash, ino_t watched);
    void PopulateFolders();
    // At start-up, an entry that came with a volume copied whole is given the item of this
    // volume that it keeps, when there is one; false otherwise, or when its record cannot be saved.
    bool AdoptsCopiedItem(const std::string &trash, const std::string &entryFolder, TrovemarkData &record) const;
    // A recorded entry met at start-up, and its item, are known.
    void AddPopulated(const std::string &trash, const std::string &name, TrovemarkData &record);
    // At start-up, an entry cut short while it was made (the agent stopped, a stick pulled out
    // during a copy) that keeps part of an item the Trash still holds: unless another entry keeps
    // that item, it gets the record it was to have, naming the item, and the first scan mirrors
    // the rest into it. Null when it does not resume.
    std::unique_ptr<TrovemarkData> ResumeEntry(const std::string &trash, const std::string &trashed,
                                               const std::string &uuid);
    void SettleCutShort(const std::string &trash, const std::string &trashed, const std::string &deleted,
                        const std::string &uuid);
    // Another known entry of the item in the Trash keeps the very files the entry folder keeps.
    bool KeptElsewhere(const std::string &trash, const std::string &trashed, const std::string &folder,
                       const std::string &uuid);
    // Learns whether the volume makes hard links, unless that is known.
    void LearnLinks(const std::string &itemsFolder);
    int ScanTrashFolder();
    NewEntry StartEntry(const std::string &trashed, const std::string &name, const std::string &itemPath,
                        const ItemKey &key);
    void PreserveItem(const std::string &trashed, const std::string &itemPath, const treewalk::Entry &item,
                      const ItemKey &key);
    // Ends a folder's mirror: a new entry gets its record, or goes when nothing could be made.
    void EndCopy(const ScanContext &copy, const NewEntry &entry, bool isNew);
    // Writes the record of an entry that keeps something (see DropEntry where it cannot).
    void RecordEntry(const NewEntry &entry, uint32_t nodeID, double size, bool directory);
    // A file's entry whose record could not be written before gets it now.
    void RecordIfUnrecorded(const NewEntry &entry, const struct stat &st);
    void DropEntry(const NewEntry &entry);
    // After a scan mirrored the entry's tree: whether it rests, so that a check may trust a proof
    // (the one the scan made, if any).
    void NoteRest(const NewEntry &entry, const std::optional<Utility::Held> &proof);
    // After a scan mirrored the entry's tree: whether a check may take the folder for its item
    // without a look at what it holds (see FollowedTrees).
    void NoteFollowed(const NewEntry &entry, bool followed);
    void TakeTouchedTrees();
    // Every tree is walked whole again at the next scan, each folder listed and each file
    // looked at as if written, and no rest stands.
    void ListTreesAgain();
    static void MarkWritten(FolderMemo &memo, const FolderWatch::Names &names);
    void UnwatchForgotten();
    void UnwatchFolders(const std::vector<int> &forgotten, const std::set<int> &watched);
    void HandleCheckThread();
    // Marks the monitor idle; tellCoordinator signals the completion source.
    void EndChecking(bool tellCoordinator);
    // Signals the completion source on the main run loop: a check ended, or the monitor failed.
    void TellCoordinator();
    bool HandleTrashedItems();
    bool HandleDeletedItems();
    void MoveToDeleted(TrovemarkData &record, const std::string &trashed, const std::string &deleted,
                       const std::string &name, const std::optional<ItemKey> &likely);
    // The entry's item was put back at `place`, matched as `match`: its entry goes, or moves to
    // "Deleted" where the match is not vouched (`record`: the entry's record when it was read
    // already). Vouched without a look at what it holds, what it lacks is set aside first.
    void PutBack(Match match, const std::string &place, const std::string &trashed, const std::string &deleted,
                 const std::string &name, const std::optional<ItemKey> &likely, TrovemarkData *record = nullptr);
    // Sets aside in "Deleted" what the item at `place` lacks of what the entry keeps; false when
    // that cannot be told or done.
    bool SetAsideLacking(const std::string &place, const std::string &entryFolder, const std::string &uuid,
                         const std::string &deleted) const;
    void ForgetPutBack(const std::string &trashed, const std::string &name, const std::optional<ItemKey> &likely);

    void HandleMonitorFailed();
    // Stopped, or the volume no longer goes by the name its items folder was taken under.
    bool ShouldStop();
    bool StopAsked();
    bool LostName();
    bool AwaitTrashFolder(const std::string &trash);
    // Before the population: the Trash is watched and what enters its top named; what entered
    // it since the mount is found by its time at once, anything else as what no entry keeps by
    // name, arrivals kept meanwhile.
    void StartSettling();
    // Whether what the watch saw is due to be scanned (reads what it saw).
    bool ArrivalsDue();
    // Between steps of the population or of the first scan: a scan of what arrived meanwhile,
    // when due. False when the monitor should stop.
    bool KeepArrivals();
    // The first scan of all the Trash holds, what arrived kept first; true when it ended with
    // the watch still on.
    bool SettleTrash();
    // What a scan of what arrived looks at in the Trash's top (true), or all of it.
    bool ArrivedOnly(std::vector<std::string> &names) const;
    bool CheckForUUID(const std::string &uuid);
    void AddUUID(const std::string &uuid);
    void RemoveUUID(const std::string &uuid);
    void ClearUUIDs();
    std::vector<KnownItem> FindKnown(const ItemKey &key);
    void AddKnown(const ItemKey &key, const KnownItem &item, bool beside = false);
    // The entry's item no longer counts as preserved: trashed again, it is preserved anew.
    void ForgetEntry(const std::string &entry, const std::optional<ItemKey> &likely = std::nullopt);
    // The entry moved to "Deleted": its item is remembered there, in case it comes back; answers
    // its key there (none without a birth time).
    std::optional<ItemKey> MoveToEmptied(const std::string &entry, const std::optional<ItemKey> &likely);
    // False when the entry's item is not (or no longer) among the emptied ones.
    bool ForgetEmptied(const std::string &entry, const ItemKey &key);
    std::optional<KnownItem> Revive(const TrovemarkSettings &settings, const ItemKey &key, const treewalk::Entry &item,
                                    const std::string &itemPath);

    // The items at the Trash's top that have an entry in "Trashed" (or are being given one).
    std::multimap<ItemKey, KnownEntry> myKnown;
    // The items of the entries this monitor moved to "Deleted" (only those with a birth time).
    std::multimap<ItemKey, KnownEntry> myEmptied;
    // The Trash folder watched now, and every one this monitor has watched (guarded by
    // mySettingsLock).
    std::string myTrash;
    std::set<std::string> myTrashes;
    // What the last scan found in each preserved folder, by entry: the monitor thread's own.
    std::map<std::string, FolderMemo> myMirrors;
    // The entries made by scans that keep something but whose record could not be written yet.
    std::set<std::string> myUnrecorded;
    // The entry of the tree that each watch of a folder belongs to (watches of myWatch).
    std::map<int, std::string> myTreeWatches;
    // The mirrored folders found at rest, and what checks proved of them since.
    RestingProofs myRests;
    // The mirrored folders watched since their last mirror.
    FollowedTrees myFollowed;
    int64_t myWallClockOffset = 0;  // for telling when the wall clock was set back
    RecordMap<TrashedRecord> myTrashedRecords;
    RecordMap<DeletedRecord> myDeletedRecords;
    std::thread myMonitorThread;
    std::mutex mySettingsLock;
    TrovemarkSettings mySettings;
    std::thread myCheckThread;
    CFRunLoopSourceRef myCompletion;
    std::mutex myCheckStateLock;
    bool myChecking = true;  // from birth: no check starts before the population has ended
    bool myCheckAgain = false;  // asked for while a check ran: it runs once more
    bool myHoldsItems = false;  // this monitor holds its items folder's lock: checks may run
    bool myNodesLast = true;  // the Trash's inode numbers last across mounts; set before the population
    // The volume makes no hard links (FAT, exFAT): the monitor thread's own, learnt from the
    // volume once for the mount that the monitor lives for (see LearnLinks); until then links are
    // tried.
    bool myLinksRefused = false;
    bool myLinksKnown = false;
    bool myTrashOnly = false;
    std::mutex myInScanLock;
    std::set<std::string> myInScan;
    std::mutex myFailedLock;
    bool myFailed = false;
    std::mutex myStopLock;
    bool myStop = false;
    // The items folder of a volume, looked at once a wait for the name its lock was taken under.
    std::mutex myNameLock;
    std::string myNamed;
    std::chrono::steady_clock::time_point myNameDue;
    bool myRenamed = false;
    // Settling what the items folder holds at start-up (adopting a copy's entries, resuming those
    // cut short) may take long: meanwhile the Trash is watched, and what entered its top is kept
    // as soon as it would be once watching, looked at alone; the rest is left to the first scan
    // that follows. An item that entered is new unless an entry known by then keeps it: one that
    // an entry not read yet keeps too is kept twice rather than missed.
    struct Settling {
        std::string trash;  // the Trash watched
        std::set<std::string> arrived;  // the names that entered its top, not scanned yet
        // The names that the entries read so far keep: an item of one of them (a stick's copy being
        // made, entries and all) is left to the first scan, which knows every entry.
        std::set<std::string> kept;
        std::chrono::steady_clock::time_point dueAt{};  // once the quiet wait has passed
        bool seen = false;  // the Trash changed meanwhile: a check follows the population
        // The watch broke or lost what it saw, or a scan failed: left to the watching that follows.
        bool broken = false;
        bool arrivalsOnly = false;  // a scan of what arrived runs
    };
    std::optional<Settling> mySettling;
    const std::optional<timespec> myMounted;
    const TrashMonitorTimings myTimings;
    ItemsFolderLock myItemsLock;  // let go once both threads have ended
    // Its Stop wakes the monitor thread's wait at once; a folder it cannot watch is looked at once a wait.
    FolderWatch myWatch;
};
