#include "ScanContext.h"

#include "FileTimes.h"
#include "ItemCopy.h"
#include "KeptTree.h"
#include "SetAside.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace {

// The mirror's folder `name` in `parent`, made when missing, and open for us to fill (private
// while it is filled; it takes its source's mode once its contents are in). False when
// something else stands there or nothing can be made.
bool MakeFolder(int parent, const std::string &name) {
    struct stat there;
    if (parent < 0) return false;
    if (fstatat(parent, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0)
        return mkdirat(parent, name.c_str(), S_IRWXU) == 0;
    if (!S_ISDIR(there.st_mode)) return false;
    return (there.st_mode & S_IRWXU) == S_IRWXU ||
           fchmodat(parent, name.c_str(), (there.st_mode & 07777) | S_IRWXU, 0) == 0;
}

// A folder of the user's own whose mode lacks some of the bits for the user (root lacks none).
bool Lacks(const struct stat &st, mode_t bits) {
    if ((st.st_mode & bits) == bits) return false;
    const uid_t user = geteuid();
    return user != 0 && st.st_uid == user;
}

// Some item in the folder or below it could not be kept at all.
bool HoldsUnkept(const FolderMemo &memo) {
    bool found = false;
    ForEachFolder(memo, [&](const FolderMemo &folder) { found = found || folder.unkept; });
    return found;
}

}  // namespace

ScanContext::ScanContext(const std::string &entryFolder, const std::string &name, const Places &places,
                         FolderMemo &memo, const timespec &settledBefore, bool &linksRefused, bool writesWatched,
                         FolderWatch *watch, Others others)
    : myEntryFolder(open(entryFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
      myScratch{myEntryFolder, Utility::TemporaryPrefix(entryFolder.substr(entryFolder.rfind('/') + 1))},
      myMirror(myEntryFolder), myName(name), myPlaces(places), myMemo(memo), mySettledBefore(settledBefore),
      myLinksRefused(linksRefused), myWritesWatched(writesWatched), myWatch(watch), myOthers(others) {}

ScanContext::~ScanContext() {
    if (myEntryFolder >= 0) close(myEntryFolder);
}

treewalk::Descend ScanContext::EnterFolder(const treewalk::Entry &entry, int folder, std::vector<std::string> &only) {
    const bool top = myFrames.empty();
    const auto [found, isNew] = top ? std::pair{myMemo.folders.end(), false}
                                    : myFrames.back().memo->folders.try_emplace(entry.name);
    FolderMemo &memo = top ? myMemo : found->second;
    const std::string name = top ? myName : entry.name;
    const std::string place = top ? myPlaces.item : myFrames.back().place + "/" + entry.name;
    if (top) myNodeID = static_cast<uint32_t>(entry.st.st_ino);
    const bool listedAsIs = memo.node == entry.st.st_ino && Utility::SameTime(memo.changed, entry.st.st_ctim);
    const bool unchanged = memo.settled && listedAsIs;
    if (top && unchanged && memo.quiet) {
        myHasMirror = true;
        if (!memo.lookInside) return treewalk::Descend::Skip;
        myQuietPass = true;
    }
    if (top && !myQuietPass) memo.quiet = false;
    // Watched before it is looked at, so that no change after the look goes unseen. A quiet
    // tree's unchanged folders keep what they have: one without a watch is watched again once
    // the tree changes.
    if (!myQuietPass || !unchanged) Watch(memo, entry.st, folder);
    // Found by its listed parent, unchanged or not: it stays in the parent's memo.
    if (!top && myFrames.back().listed) myFrames.back().folders.insert(entry.name);
    // An item to look at again became a folder: its parent changed.
    if (isNew && !myFrames.back().listed) Unsettle();
    // Nothing below a folder that the user may not search changes unless its mode is changed
    // first, which its status-change time shows (the one after our own opening, once its mode
    // was put back). So a copy below is not looked at again until then: a file saved over
    // through a link of its own outside the folder keeps its new bytes there meanwhile, and is
    // copied again once the folder is opened. Only for what could not be kept at all is it
    // opened up again, once its last opening lies a clock tick behind.
    const bool closed = unchanged && Lacks(entry.st, S_IXUSR);
    if (closed && (!HoldsUnkept(memo) || !IsSettled(entry.st))) {
        myHasMirror = myHasMirror || top;
        return treewalk::Descend::Skip;
    }
    // One that is opened up to be listed has a new status-change time after each listing: it is
    // listed again only once that time is older than a clock tick, so that it settles.
    if (listedAsIs && !memo.settled && Lacks(entry.st, S_IRUSR | S_IXUSR) && !IsSettled(entry.st)) {
        myHasMirror = myHasMirror || top;
        if (!top) Unsettle();
        return treewalk::Descend::Skip;
    }
    if (unchanged && !closed) {
        // Unchanged since it was listed: only its sub-folders may hold something new, and
        // its items that a link could not keep need another look.
        myMirror.Enter(name, true);
        myFrames.push_back({&memo, false, true});
        myFrames.back().place = place;
        for (const auto &[sub, subMemo] : memo.folders)
            if (!myQuietPass || subMemo.lookInside) only.push_back(sub);
        if (memo.again) only.insert(only.end(), memo.again->begin(), memo.again->end());
        myHasMirror = myHasMirror || top;
        return treewalk::Descend::Only;
    }
    const bool room = top || myOthers != Others::Followed || MakeRoom(myMirror.Current(), entry);
    if (myEntryFolder < 0 || !room || !MakeFolder(myMirror.Current(), name) || !myMirror.Enter(name)) {
        myIncomplete = true;
        if (!top) Unsettle();
        return treewalk::Descend::Skip;
    }
    myHasMirror = myHasMirror || top;
    memo.node = entry.st.st_ino;
    memo.changed = entry.st.st_ctim;
    myFrames.push_back({&memo, true, IsSettled(entry.st)});
    myFrames.back().place = place;
    return treewalk::Descend::All;
}

void ScanContext::LeaveFolder(const treewalk::Entry &entry, int, bool complete) {
    Frame frame = std::move(myFrames.back());
    myFrames.pop_back();
    FolderMemo &memo = *frame.memo;
    if (frame.listed) {
        // Its source's mode, now that its contents are in; left alone when it is right.
        const int mirror = myMirror.Current();
        const mode_t mode = entry.st.st_mode & 07777;
        struct stat there;
        if (mirror < 0 || fstat(mirror, &there) != 0 || ((there.st_mode & 07777) != mode && fchmod(mirror, mode) != 0))
            frame.settled = false;
        // Its status when it was left: the same as when it was listed, unless the walk opened it
        // up to list it and put its mode back.
        memo.changed = entry.st.st_ctim;
        // Sub-folders that went since are forgotten with what was found in them, watches too.
        std::erase_if(memo.folders, [&](const auto &sub) {
            if (frame.folders.contains(sub.first)) return false;
            ForEachFolder(sub.second, [&](const FolderMemo &gone) {
                if (gone.watch >= 0) myForgotten.push_back(gone.watch);
            });
            return true;
        });
        memo.settled = frame.settled && complete;
        memo.written.reset();
    } else if (!complete) {
        memo.settled = false;  // a sub-folder could not be looked at: listed again next time
    }
    KeepAgain(memo, std::move(frame.again), frame.unkept);
    memo.lookInside = memo.again || !memo.settled || (myWatch && memo.watch < 0) ||
                      std::any_of(memo.folders.begin(), memo.folders.end(),
                                  [](const auto &sub) { return sub.second.lookInside; });
    if (!complete) myIncomplete = true;
    myMirror.Leave();
    if (myFrames.empty()) myMemo.quiet = myMemo.settled && myWatch;
}

void ScanContext::Item(const treewalk::Entry &entry) {
    const struct stat &st = entry.st;
    Frame &frame = myFrames.back();
    // Only a listing brings items, or the items to look at again; one met otherwise replaced a
    // sub-folder just now.
    const std::vector<std::string> *again = frame.memo->again.get();
    if (!frame.listed && !(again && std::binary_search(again->begin(), again->end(), entry.name))) Unsettle();
    const int mirror = myMirror.Current();
    const bool followed = myOthers == Others::Followed;
    const bool other = mirror >= 0 && (followed ? !MakeRoom(mirror, entry) : KeepsOther(mirror, entry));
    myRefused = myRefused || (other && !followed);
    const bool free = mirror >= 0 && !other;
    bool kept = false;
    if (free && S_ISLNK(st.st_mode)) {
        kept = Utility::PreserveLink(entry.parent, entry.name, mirror, st, myScratch);
    } else if (free) {
        const Utility::Kept how =
            Utility::PreserveFile(entry.parent, entry.name, mirror, st, myScratch, myLinksRefused);
        kept = how != Utility::Kept::Not;
        // A copy does not follow changes made to the file in place through another link.
        if (how == Utility::Kept::Copied && !myLinksRefused) frame.again.push_back(entry.name);
    }
    if (!kept) {
        myIncomplete = true;
        frame.unkept = true;
        frame.again.push_back(entry.name);
    } else if (!S_ISLNK(st.st_mode) && st.st_size > 0) {
        myTotalSize += static_cast<double>(st.st_size);  // what was kept, never more
    }
}

bool ScanContext::IsSettled(const struct stat &st) const {
    return Utility::Before(st.st_ctim, mySettledBefore);
}

bool ScanContext::KeepsOther(int mirror, const treewalk::Entry &entry) {
    struct stat there;
    if (fstatat(mirror, entry.name, &there, AT_SYMLINK_NOFOLLOW) != 0) return false;
    const Utility::Named kept{mirror, entry.name, there}, item{entry.parent, entry.name, entry.st};
    if (Utility::Keeps(kept, item, myOthers == Others::KeptUnlessSameBytes) == Utility::Held::No) return true;
    // A file written in place where it has no other link: its size and time may be put back.
    if (myOthers == Others::KeptUnlessSameBytes || !myLinksRefused || !Written(entry)) return false;
    const bool differs = Utility::Keeps(kept, item, true) == Utility::Held::No;
    myDiffers = myDiffers || differs;
    return differs;
}

bool ScanContext::MakeRoom(int mirror, const treewalk::Entry &entry) {
    struct stat there;
    if (mirror < 0) return false;
    if (fstatat(mirror, entry.name, &there, AT_SYMLINK_NOFOLLOW) != 0 || StillKept(mirror, entry, there)) return true;
    return Utility::SetAside(mirror, entry.name, myPlaces.deleted, myFrames.back().place + "/" + entry.name);
}

bool ScanContext::StillKept(int mirror, const treewalk::Entry &entry, const struct stat &there) const {
    const struct stat &st = entry.st;
    if ((there.st_mode & S_IFMT) != (st.st_mode & S_IFMT)) return false;
    if (S_ISDIR(st.st_mode) || (there.st_dev == st.st_dev && there.st_ino == st.st_ino)) return true;
    const Utility::Named kept{mirror, entry.name, there}, item{entry.parent, entry.name, st};
    if (!S_ISREG(st.st_mode)) return S_ISLNK(st.st_mode) && Utility::Keeps(kept, item, true) != Utility::Held::No;
    // Another file than the kept one: a copy of our own (where links are refused, or of a file
    // that could not be linked), or the link of a file that was replaced since.
    if (!Utility::IsCurrentCopy(there, st)) return myLinksRefused && Utility::OnlyGrew(kept, item);
    // Of the same size and time: its bytes tell whether another file stands where the kept link
    // was, or the file was written in place: where it has no other link, its folder's watch saw
    // that, and named it; a copy beside other links does not follow a change made through them,
    // which no watch sees.
    const bool look = !myLinksRefused || Written(entry);
    return !look || Utility::Keeps(kept, item, true) != Utility::Held::No;
}

bool ScanContext::Written(const treewalk::Entry &entry) const {
    const FolderMemo &memo = *myFrames.back().memo;
    return memo.written && memo.written->Has(entry.name);
}

void ScanContext::Watch(FolderMemo &memo, const struct stat &st, int folder) {
    if (!myWatch) return;
    // Another folder by the same name: the watch of the one it replaced goes with it.
    if (memo.watch >= 0 && memo.node != st.st_ino) myForgotten.push_back(memo.watch);
    // Where the file has no other link, the folder sees what is written to it.
    memo.watch = myWatch->AddFolder(folder, myLinksRefused || myWritesWatched
                                                ? FolderWatch::Events::EntriesAndWrittenFiles
                                                : FolderWatch::Events::Entries);
    if (memo.watch >= 0) myWatches.push_back(memo.watch);  // else looked at on every walk
}

void ScanContext::KeepAgain(FolderMemo &memo, std::vector<std::string> again, bool unkept) {
    memo.unkept = unkept;
    if (again.empty()) {
        memo.again.reset();
        return;
    }
    std::sort(again.begin(), again.end());
    memo.again = std::make_unique<std::vector<std::string>>(std::move(again));
}

void ScanContext::Unsettle() {
    Frame &frame = myFrames.back();
    frame.settled = false;
    if (!frame.listed) frame.memo->settled = false;
}
