#include "TrashFolders.h"

#include "FileErrors.h"
#include "PathNames.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>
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
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return;  // as it is at every refresh but the first
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos) break;
    }
}

// The folder `name` inside the open folder `parent`, never reached through a link; made
// (0700) when missing and `create`.
OSErr OpenFolder(int parent, const std::string &name, bool create, FolderHandle &folder, struct stat &st) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(parent, name.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT && create) {
        if (mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return ErrorFromErrno(errno);
        fd = openat(parent, name.c_str(), kFlags);
    }
    // A link or a file where the folder should be.
    if (fd < 0) return errno == ELOOP || errno == ENOTDIR ? OSErr{permErr} : ErrorFromErrno(errno);
    folder = FolderHandle(fd);
    return fstat(fd, &st) == 0 ? OSErr{noErr} : ErrorFromErrno(errno);
}

// The folders of this mount whose mode stayed as it was when it was set: the volume keeps none.
bool KeepsNoMode(int fd, bool learn) {
    struct FolderOfMount {
        uint64_t mount;
        dev_t device;
        ino_t node;
        auto operator<=>(const FolderOfMount &) const = default;
    };
    static std::mutex lock;
    static std::set<FolderOfMount> folders;
    struct statx sx;
    struct stat st;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID) || fstat(fd, &st) != 0)
        return false;
    const FolderOfMount folder{sx.stx_mnt_id, st.st_dev, st.st_ino};
    std::lock_guard hold(lock);
    return learn ? folders.insert(folder).second : folders.contains(folder);
}

// A folder of the user's Trash must be the user's own: someone else's could send the items
// where others read them. Others may not write to it either, so that nobody else renames what
// is inside; a volume that keeps no modes (FAT, NTFS) shows the mount's, which bind nobody: it
// is told so once, not at every refresh.
OSErr OpenOwnFolder(int parent, const std::string &name, bool create, FolderHandle &folder) {
    struct stat st;
    if (const OSErr status = OpenFolder(parent, name, create, folder, st)) return status;
    if (st.st_uid != getuid()) return permErr;
    const mode_t mode = st.st_mode & 07755;
    if (mode == (st.st_mode & 07777) || KeepsNoMode(folder.Fd(), false)) return noErr;
    const bool refused = fchmod(folder.Fd(), mode) != 0 ? errno == EPERM
                                                        : fstat(folder.Fd(), &st) == 0 && (st.st_mode & 07777) != mode;
    if (refused) KeepsNoMode(folder.Fd(), true);
    return noErr;
}

std::function<void()> gCheckedHook;

OSErr OpenTrash(int parent, const std::string &name, const std::string &topdir, const std::string &path,
                bool create, Trash &trash) {
    FolderHandle folder, files, info;
    if (const OSErr status = OpenOwnFolder(parent, name, create, folder)) return status;
    if (const OSErr status = OpenOwnFolder(folder.Fd(), "files", create, files)) return status;
    if (const OSErr status = OpenOwnFolder(folder.Fd(), "info", create, info)) return status;
    trash.folder = path;
    trash.topdir = topdir;
    trash.files = std::move(files);
    trash.info = std::move(info);
    if (gCheckedHook) gCheckedHook();
    return noErr;
}

FolderHandle OpenPath(const std::string &path) {
    return FolderHandle(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

OSErr FindVolumeTrash(const std::string &topdir, bool create, Trash &trash) {
    const FolderHandle top = OpenPath(topdir);
    if (!top.IsOpen()) return ErrorFromErrno(errno);
    const std::string uid = std::to_string(getuid());
    FolderHandle shared;
    struct stat st;
    if (OpenFolder(top.Fd(), ".Trash", false, shared, st) == noErr && (st.st_mode & S_ISVTX) &&
        OpenTrash(shared.Fd(), uid, topdir, JoinPath(JoinPath(topdir, ".Trash"), uid), create, trash) == noErr)
        return noErr;
    const std::string own = ".Trash-" + uid;
    return OpenTrash(top.Fd(), own, topdir, JoinPath(topdir, own), create, trash);
}

// The device the home Trash is, or will be, made on: that of its nearest existing folder.
dev_t HomeTrashDevice() {
    std::string path = JoinPath(DataHome(), "Trash");
    struct stat st {};
    while (stat(path.c_str(), &st) != 0 && path != "/") path = SplitPath(path).first;
    return st.st_dev;
}

}  // namespace

FolderHandle::~FolderHandle() {
    if (myFd >= 0) close(myFd);
}

FolderHandle::FolderHandle(FolderHandle &&other) noexcept : myFd(std::exchange(other.myFd, -1)) {}

FolderHandle &FolderHandle::operator=(FolderHandle &&other) noexcept {
    std::swap(myFd, other.myFd);
    return *this;
}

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
    const FolderHandle folder = OpenPath(data);
    if (!folder.IsOpen()) return ErrorFromErrno(errno);
    return OpenTrash(folder.Fd(), "Trash", "", JoinPath(data, "Trash"), create, trash);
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

void SetTrashCheckedHookForTesting(std::function<void()> hook) {
    gCheckedHook = std::move(hook);
}

}  // namespace coreservices
