#include "ScanContext.h"

#include "FileTimes.h"
#include "ItemCopy.h"

#include <fcntl.h>
#include <unistd.h>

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

}  // namespace

ScanContext::ScanContext(const std::string &entryFolder, const std::string &name, FolderMemo &memo,
                         const timespec &settledBefore, FolderWatch *watch)
    : myEntryFolder(open(entryFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
      myMirror(myEntryFolder), myName(name), myMemo(memo), mySettledBefore(settledBefore), myWatch(watch) {}

ScanContext::~ScanContext() {
    if (myEntryFolder >= 0) close(myEntryFolder);
}

treewalk::Descend ScanContext::EnterFolder(const treewalk::Entry &entry, int folder, std::vector<std::string> &only) {
    const bool top = myFrames.empty();
    FolderMemo &memo = top ? myMemo : myFrames.back().memo->folders[entry.name];
    const std::string name = top ? myName : entry.name;
    if (top) myNodeID = static_cast<uint32_t>(entry.st.st_ino);
    const bool listedAsIs = memo.node == entry.st.st_ino && Utility::SameTime(memo.changed, entry.st.st_ctim);
    const bool unchanged = memo.settled && listedAsIs;
    if (top && unchanged && memo.quiet) {
        myHasMirror = true;
        return treewalk::Descend::Skip;
    }
    if (top) memo.quiet = false;
    // Watched before it is looked at, so that no change after the look goes unseen.
    Watch(folder);
    // Found by its listed parent, unchanged or not: it stays in the parent's memo.
    if (!top && myFrames.back().listed) myFrames.back().folders.insert(entry.name);
    // Nothing below a folder that the user may not search changes unless its mode is changed
    // first, which its status-change time shows.
    if (unchanged && Lacks(entry.st, S_IXUSR)) {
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
    if (unchanged) {
        // Unchanged since it was listed: only its sub-folders may hold something new.
        myMirror.Enter(name, true);
        myFrames.push_back({&memo, false, true});
        for (const auto &[folder, _] : memo.folders) only.push_back(folder);
        myHasMirror = myHasMirror || top;
        return treewalk::Descend::Only;
    }
    if (myEntryFolder < 0 || !MakeFolder(myMirror.Current(), name) || !myMirror.Enter(name)) {
        myIncomplete = true;
        if (!top) Unsettle();
        return treewalk::Descend::Skip;
    }
    myHasMirror = myHasMirror || top;
    memo.node = entry.st.st_ino;
    memo.changed = entry.st.st_ctim;
    myFrames.push_back({&memo, true, IsSettled(entry.st)});
    return treewalk::Descend::All;
}

void ScanContext::LeaveFolder(const treewalk::Entry &entry, int, bool complete) {
    Frame frame = std::move(myFrames.back());
    myFrames.pop_back();
    if (frame.listed) {
        // Its source's mode, now that its contents are in; left alone when it is right.
        const int mirror = myMirror.Current();
        const mode_t mode = entry.st.st_mode & 07777;
        struct stat there;
        if (mirror < 0 || fstat(mirror, &there) != 0 || ((there.st_mode & 07777) != mode && fchmod(mirror, mode) != 0))
            frame.settled = false;
        // Its status when it was left: the same as when it was listed, unless the walk opened it
        // up to list it and put its mode back.
        frame.memo->changed = entry.st.st_ctim;
        // Sub-folders that went since are forgotten with what was found in them.
        std::erase_if(frame.memo->folders, [&](const auto &sub) { return !frame.folders.contains(sub.first); });
        frame.memo->settled = frame.settled && complete;
    } else if (!complete) {
        frame.memo->settled = false;  // a sub-folder could not be looked at: listed again next time
    }
    if (!complete) myIncomplete = true;
    myMirror.Leave();
    if (myFrames.empty()) myMemo.quiet = myMemo.settled && myWatch && myWatchedAll;
}

void ScanContext::Item(const treewalk::Entry &entry) {
    const struct stat &st = entry.st;
    // Only a listing brings items; one met otherwise replaced a sub-folder just now.
    if (!myFrames.back().listed) Unsettle();
    const int mirror = myMirror.Current();
    bool kept = false;
    if (mirror >= 0 && S_ISLNK(st.st_mode)) {
        kept = Utility::PreserveLink(entry.parent, entry.name, mirror, st);
    } else if (mirror >= 0) {
        const Utility::Kept how = Utility::PreserveFile(entry.parent, entry.name, mirror, st);
        kept = how != Utility::Kept::Not;
        // A copy does not follow changes made to the file in place: looked at every time.
        if (how == Utility::Kept::Copied) Unsettle();
    }
    if (!kept) {
        myIncomplete = true;
        Unsettle();
    } else if (!S_ISLNK(st.st_mode) && st.st_size > 0) {
        myTotalSize += static_cast<double>(st.st_size);  // what was kept, never more
    }
}

bool ScanContext::IsSettled(const struct stat &st) const {
    return Utility::Before(st.st_ctim, mySettledBefore);
}

void ScanContext::Watch(int folder) {
    if (!myWatch) return;
    const int watch = myWatch->AddFolder(folder);
    if (watch < 0)
        myWatchedAll = false;  // looked at on every walk instead
    else
        myWatches.push_back(watch);
}

void ScanContext::Unsettle() {
    Frame &frame = myFrames.back();
    frame.settled = false;
    if (!frame.listed) frame.memo->settled = false;
}
