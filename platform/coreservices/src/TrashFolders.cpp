#include "TrashFolders.h"

#include "FileErrors.h"
#include "PathNames.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace coreservices {

namespace {

std::string DataHome() {
    const char *data = std::getenv("XDG_DATA_HOME");
    // The XDG rules ignore a relative value.
    if (data && data[0] == '/') return data;
    return JoinPath(HomeFolder(), ".local/share");
}

void MakeFolders(const std::string &path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos) break;
    }
}

// A folder of a Trash must be a real folder of ours: a link or someone else's folder could
// send the user's items where others read them.
OSErr UsableFolder(const std::string &path, bool create) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT || !create) return ErrorFromErrno(errno);
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return ErrorFromErrno(errno);
        if (lstat(path.c_str(), &st) != 0) return ErrorFromErrno(errno);
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return permErr;
    return noErr;
}

OSErr UsableTrash(const Trash &trash, bool create) {
    for (const std::string &folder : {trash.folder, trash.Files(), trash.Info()})
        if (const OSErr status = UsableFolder(folder, create)) return status;
    return noErr;
}

OSErr FindVolumeTrash(const std::string &topdir, bool create, Trash &trash) {
    const std::string uid = std::to_string(getuid());
    const std::string shared = JoinPath(topdir, ".Trash");
    struct stat st;
    if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const Trash candidate{JoinPath(shared, uid), topdir};
        if (UsableTrash(candidate, create) == noErr) {
            trash = candidate;
            return noErr;
        }
    }
    const Trash own{JoinPath(topdir, ".Trash-" + uid), topdir};
    if (const OSErr status = UsableTrash(own, create)) return status;
    trash = own;
    return noErr;
}

// The device the home Trash is, or will be, made on: that of its nearest existing folder.
dev_t HomeTrashDevice() {
    std::string path = JoinPath(DataHome(), "Trash");
    struct stat st {};
    while (stat(path.c_str(), &st) != 0 && path != "/") path = SplitPath(path).first;
    return st.st_dev;
}

}  // namespace

std::string HomeFolder() {
    if (const char *home = std::getenv("HOME"); home && *home) return home;
    std::vector<char> buffer(16384);
    struct passwd entry, *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_dir;
    return "/";
}

OSErr FindHomeTrash(bool create, Trash &trash) {
    const std::string data = DataHome();
    if (create) MakeFolders(data);
    const Trash home{JoinPath(data, "Trash"), ""};
    if (const OSErr status = UsableTrash(home, create)) return status;
    trash = home;
    return noErr;
}

OSErr FindTrashFor(dev_t device, const std::string &topdir, bool create, Trash &trash) {
    if (device == HomeTrashDevice()) return FindHomeTrash(create, trash);
    return FindVolumeTrash(topdir, create, trash);
}

std::string TopDirectory(const std::string &folder, dev_t device) {
    std::string top = folder;
    while (top != "/") {
        const std::string parent = SplitPath(top).first;
        struct stat st;
        if (stat(parent.c_str(), &st) != 0 || st.st_dev != device) break;
        top = parent;
    }
    return top;
}

}  // namespace coreservices
