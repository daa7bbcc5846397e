// The preservation of one top-level folder of the Trash: while the scan's walk goes through
// the folder's tree, every entry is mirrored into the entry folder: folders are made anew,
// files are hard-linked (or copied where no link is allowed), symbolic links are made again
// with the same target. A folder preserved before is mirrored again the same way: what is
// already there is kept, and what is new or was saved over since is added (what it replaced is
// set aside as an entry of its own in "Deleted" where the folder is surely the entry's item).
//
// What each mirror found is remembered (FolderMemo), so that the next one lists only the
// folders that changed since: adding, removing or renaming an item changes its folder's
// status-change time, and a file saved over in place needs nothing, its hard link being the
// file itself. An unchanged tree thus costs one look at each folder, and nothing is written.
// With its folders watched, not even that: until one of them changes, the tree is passed
// over, but for what needs a look on every walk: the few items that a link could not keep
// (copied, or not kept at all), the folders not settled yet, and the folders that could not
// be watched (the agent's share of the user's watches was taken). A folder that the user may
// not search is opened up at rest only for what could not be kept at all. On a volume that
// makes no hard links (FAT, exFAT) a copy is all there is, but neither is there another link to
// change the file through: its folder's watch sees it written too, and the folder is listed again
// (see FolderMemo::settled).
#pragma once

#include "FolderStack.h"
#include "FolderWatch.h"
#include "ItemCopy.h"
#include "TreeWalk.h"

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// What the last mirror of a source folder found.
struct FolderMemo {
    ino_t node = 0;
    timespec changed{};     // its status-change time when it was listed
    int watch = -1;         // the watch of the folder, -1 when it has none
    // Listed and mirrored whole, and not changed just then; cleared when its watch saw a change.
    bool settled = false;
    // The entries its watch saw change since it was listed (null: none): where files have no
    // other link, a copy of the same size and time may hold other bytes than such a file now.
    std::unique_ptr<FolderWatch::Names> written;
    // The tree's top only: settled, and none of its watched folders changed since.
    bool quiet = false;
    // It or a folder below is not settled, not watched, or holds items to look at again.
    bool lookInside = false;
    // Some of `again` were not kept at all: worth opening up a closed folder for.
    bool unkept = false;
    // Its items kept by a copy beside other links of the file, which does not follow changes
    // made in place through them, or not kept at all (a full volume), sorted by name; null when
    // there are none, as usual.
    std::unique_ptr<std::vector<std::string>> again;
    std::map<std::string, FolderMemo> folders;  // its sub-folders, by name
};

// Calls visit with the memo of the folder and of every folder below it.
template <class Memo, class Visit>
void ForEachFolder(Memo &memo, const Visit &visit) {
    visit(memo);
    for (auto &[_, sub] : memo.folders) ForEachFolder(sub, visit);
}

class ScanContext : public treewalk::Visitor {
public:
    // What the mirror does where it keeps under a name another object than the tree holds there.
    enum class Others {
        // The tree is its entry's item for sure, and the entry follows it: a kept object that
        // the tree holds no more (saved over, replaced by a namesake, of another kind now) is set
        // aside in "Deleted" as an entry of its own before the newer one is kept (see SetAside);
        // only a copy of what a file held before it grew is brought up to date in place.
        Followed,
        // The tree is only taken for the one kept: what is kept stays, unless it is a copy of
        // the same bytes (where inode numbers do not last, the same size and time); the rest is
        // left for the next scan to keep.
        KeptUnlessSameBytes,
        KeptUnlessSameSizeAndTime,
    };
    struct Places {
        std::string item;     // the folder's path in the Trash
        std::string deleted;  // the items folder's "Deleted"
    };
    // Mirrors the folder that the walk enters next as entryFolder/name (entryFolder named by its
    // entry's UUID, whose temporaries it holds), bringing `memo` up to date. `places`: where the
    // folder lies, and where what it holds no more is set aside. A folder whose status changed at
    // or after `settledBefore` is listed again next time, since a change in the same clock tick
    // would not show. Every folder walked is added to `watch` (when given); the owner of the
    // watch clears `quiet` when one changes.
    // `linksRefused`: the volume makes no hard links (see Utility::PreserveFile); where it may
    // make none (`writesWatched`), folders are watched for written files before it is known.
    ScanContext(const std::string &entryFolder, const std::string &name, const Places &places, FolderMemo &memo,
                const timespec &settledBefore, bool &linksRefused, bool writesWatched = false,
                FolderWatch *watch = nullptr, Others others = Others::Followed);
    ~ScanContext() override;
    ScanContext(const ScanContext &) = delete;
    ScanContext &operator=(const ScanContext &) = delete;

    treewalk::Descend EnterFolder(const treewalk::Entry &entry, int folder, std::vector<std::string> &only) override;
    void LeaveFolder(const treewalk::Entry &entry, int folder, bool complete) override;
    void Item(const treewalk::Entry &entry) override;
    // The user's own folders that cannot be listed are opened for the read.
    mode_t OpenUp(const treewalk::Entry &) override { return S_IRUSR | S_IXUSR; }

    // Something of the tree could not be mirrored (the rest was): the next scan tries again.
    bool IsIncomplete() const { return myIncomplete; }
    // Some item stands in the tree as another object than the one kept under its name, which
    // stays: the tree is not what its entry keeps, and needs an entry of its own.
    bool Refused() const { return myRefused; }
    // The mirror's own top folder exists: there is something to keep.
    bool HasMirror() const { return myHasMirror; }
    // A file of a folder that was written was found with other bytes than the copy kept of it,
    // though of the same size and time: the tree does not hold what was kept.
    bool Differs() const { return myDiffers; }
    // The sum of the sizes of the files kept.
    double TotalSize() const { return myTotalSize; }
    uint32_t NodeID() const { return myNodeID; }
    // The watches of the folders walked.
    const std::vector<int> &Watches() const { return myWatches; }
    // The watches of folders that left the tree (or were replaced) since the last walk; the
    // same watch may have come back with the folder elsewhere.
    const std::vector<int> &Forgotten() const { return myForgotten; }

private:
    struct Frame {
        FolderMemo *memo;
        bool listed;   // listed now, rather than passed through unchanged
        bool settled;  // so far, nothing in it needs another look
        std::set<std::string> folders = {};  // the sub-folders that the listing found
        std::vector<std::string> again = {};  // the items to look at again that it met
        bool unkept = false;                    // some of them were not kept at all
        std::string place = {};                 // its path in the Trash
    };
    bool IsSettled(const struct stat &st) const;
    bool KeepsOther(int mirror, const treewalk::Entry &entry);
    // Where the entry follows its tree: false when another object is kept under the item's name
    // and could not be set aside.
    bool MakeRoom(int mirror, const treewalk::Entry &entry);
    // The kept object `there` may stay, or be brought up to date in place.
    bool StillKept(int mirror, const treewalk::Entry &entry, const struct stat &there) const;
    // The folder's watch saw the item change since the folder was listed.
    bool Written(const treewalk::Entry &entry) const;
    void Unsettle();
    void Watch(FolderMemo &memo, const struct stat &st, int folder);
    static void KeepAgain(FolderMemo &memo, std::vector<std::string> again, bool unkept);

    int myEntryFolder;
    const Utility::Scratch myScratch;
    treewalk::FolderStack myMirror;  // the mirror's folders along the walk, opened when needed
    std::string myName;
    const Places myPlaces;
    FolderMemo &myMemo;
    const timespec mySettledBefore;
    std::vector<Frame> myFrames;
    bool &myLinksRefused;
    const bool myWritesWatched;
    FolderWatch *myWatch;
    const Others myOthers;
    std::vector<int> myWatches;
    std::vector<int> myForgotten;
    // The tree is quiet: only what needs a look on every walk is walked.
    bool myQuietPass = false;
    uint32_t myNodeID = 0;
    double myTotalSize = 0.0;
    bool myIncomplete = false;
    bool myRefused = false;
    bool myHasMirror = false;
    bool myDiffers = false;
};
