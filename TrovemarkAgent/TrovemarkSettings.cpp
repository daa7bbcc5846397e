#include "TrovemarkSettings.h"

#include "FileTimes.h"
#include "PathChecks.h"

#include <CoreServices/CoreServices.h>
#include "Utility.h"
#include "VolumeIterator.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <mutex>
#include <optional>

namespace {

std::string UserID() {
    return std::to_string(getuid());
}

std::string HomeFolder() {
    return Utility::RemoveSlash(TrovemarkSettings::CreatePathByExpandingTildePath("~"));
}

// The folder at a volume's root that holds every user's settings file and items folder.
constexpr const char *kSharedFolder = ".Trovemark";

std::string SharedFolder(const std::string &volumePath) {
    return volumePath + "/" + kSharedFolder;
}

// Where a volume's Trash folder was found last, by the volume's reference number.
struct FoundTrash {
    std::string volumePath;
    uint64_t mount = 0;  // the mount's ID: a volume mounted again is another mount
    std::string path;
};
std::mutex theFoundLock;
std::map<int16_t, FoundTrash> theFound;

// The ID of the mount that holds the path (a symbolic link not followed when it is the last
// component, and then never taken for a folder).
std::optional<uint64_t> MountOf(const std::string &path, bool folder, int flags) {
    struct statx st;
    if (statx(AT_FDCWD, path.c_str(), flags, STATX_TYPE | STATX_MNT_ID, &st) != 0 ||
        !(st.stx_mask & STATX_MNT_ID) || (folder && !S_ISDIR(st.stx_mode)))
        return std::nullopt;
    return st.stx_mnt_id;
}

// The folder found before is answered while the volume is still the same mount at its place
// and the folder is still on it: finding it again would read the whole mount table at every
// scan.
std::optional<std::string> FoundBefore(int16_t refNum, const std::string &volumePath) {
    FoundTrash found;
    {
        std::lock_guard lock(theFoundLock);
        const auto known = theFound.find(refNum);
        if (known == theFound.end() || known->second.volumePath != volumePath) return std::nullopt;
        found = known->second;
    }
    if (MountOf(found.volumePath, false, 0) != found.mount ||
        MountOf(found.path, true, AT_SYMLINK_NOFOLLOW) != found.mount)
        return std::nullopt;
    // A shared ".Trash" (a real folder with the sticky bit) made since is used from now on.
    struct stat shared;
    if (found.path.starts_with(volumePath + "/.Trash-") && lstat((volumePath + "/.Trash").c_str(), &shared) == 0 &&
        S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX))
        return std::nullopt;
    return found.path;
}

void RememberFound(int16_t refNum, const std::string &volumePath, const std::string &path) {
    const std::optional<uint64_t> mount = MountOf(path, true, AT_SYMLINK_NOFOLLOW);
    if (!mount) return;
    std::lock_guard lock(theFoundLock);
    theFound[refNum] = {volumePath, *mount, path};
}

// What shows that a settings file is still the one read before, unchanged: every refresh
// loads it, and it seldom changes.
struct FileState {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified, changed;

    bool operator==(const struct stat &st) const {
        return device == st.st_dev && inode == st.st_ino && size == st.st_size &&
               Utility::SameTime(modified, st.st_mtim) && Utility::SameTime(changed, st.st_ctim);
    }
};

// Each settings file as it was read last, and what it held.
std::mutex theReadLock;
std::map<std::string, std::pair<FileState, TrovemarkSettings>> theRead;

}  // namespace

void TrovemarkSettings::LoadSettingsForHomeFolder() {
    LoadSettingsFile(HomeFolder() + "/.TrovemarkSettings.plist");
}

void TrovemarkSettings::LoadSettingsForVolume(const VolumeIterator &iterator) {
    myVolumePath = Utility::RemoveSlash(iterator.VolumePath());
    myVolumeRefNum = iterator.VolumeRefNum();
    // Anyone who can write the volume's root could have put ".Trovemark" there.
    if (!Utility::IsSharedFolder(myVolumePath, kSharedFolder)) return;
    LoadSettingsFile(SharedFolder(myVolumePath) + "/" + UserID() + ".plist");
}

void TrovemarkSettings::LoadSettingsFile(const std::string &path) {
    struct stat st;
    if (!Utility::IsOwnFile(path) || lstat(path.c_str(), &st) != 0) return;
    {
        std::lock_guard lock(theReadLock);
        const auto read = theRead.find(path);
        if (read != theRead.end() && read->second.first == st) {
            TakeValues(read->second.second);
            return;
        }
    }
    // Its state is taken before it is read: a change made meanwhile is read at the next load.
    TrovemarkSettings read;
    read.HandleSettings(Utility::GetPropertyListData(path));
    TakeValues(read);
    // File times move in clock ticks: a file changed just now could change again, to the same
    // size, within the same tick. It is read again until its change lies a while back.
    if (time(nullptr) - st.st_ctim.tv_sec < 2) return;
    std::lock_guard lock(theReadLock);
    theRead.insert_or_assign(path, std::pair{FileState{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}, read});
}

void TrovemarkSettings::TakeValues(const TrovemarkSettings &from) {
    myEnabled = from.myEnabled;
    myLargeSize = from.myLargeSize;
    myLargeSeconds = from.myLargeSeconds;
    myDefaultSeconds = from.myDefaultSeconds;
}

void TrovemarkSettings::HandleSettings(CFDictionaryRef dictionary) {
    if (!dictionary) return;
    myEnabled = Utility::GetBooleanValue(dictionary, CFSTR("enabled"));
    myLargeSize = Utility::GetDoubleValue(dictionary, CFSTR("largesize"));
    myLargeSeconds = Utility::GetDoubleValue(dictionary, CFSTR("largeseconds"));
    myDefaultSeconds = Utility::GetDoubleValue(dictionary, CFSTR("defaultseconds"));
    CFRelease(dictionary);
}

std::string TrovemarkSettings::CreatePathByExpandingTildePath(const std::string &pattern) {
    glob_t found{};
    std::string path;
    if (glob(pattern.c_str(), GLOB_TILDE, nullptr, &found) == 0 && found.gl_pathc > 0) path = found.gl_pathv[0];
    globfree(&found);
    return path;
}

std::string TrovemarkSettings::TrovemarkPath() const {
    if (!myVolumePath.empty()) return SharedFolder(myVolumePath) + "/" + UserID();
    return HomeFolder() + "/.TrovemarkItems";
}

std::string TrovemarkSettings::TrashPath() const {
    const bool volume = !myVolumePath.empty();
    if (volume)
        if (const std::optional<std::string> found = FoundBefore(myVolumeRefNum, myVolumePath)) return *found;
    FSRef folder;
    const FSVolumeRefNum where = volume ? myVolumeRefNum : static_cast<FSVolumeRefNum>(kUserDomain);
    if (FSFindFolder(where, kTrashFolderType, kCreateFolder, &folder) != noErr) return {};
    UInt8 path[1024];
    if (FSRefMakePath(&folder, path, sizeof path) != noErr) return {};
    const std::string trash = reinterpret_cast<const char *>(path);
    if (volume) RememberFound(myVolumeRefNum, myVolumePath, trash);
    return trash;
}

bool TrovemarkSettings::IsTrovemarkPathSafe() const {
    if (!myVolumePath.empty() && !Utility::IsSharedFolder(myVolumePath, kSharedFolder)) return false;
    return Utility::IsOwnFolder(TrovemarkPath());
}
