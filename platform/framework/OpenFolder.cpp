#include "OpenFolder.h"

#include "Descriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace framework {

std::optional<struct stat> LinkStatusAt(int at, const char *path) {
    struct stat st;
    if (fstatat(at, path, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return st;
}

bool IsUserFolderAt(int at, const char *path, uid_t user) {
    const auto st = LinkStatusAt(at, path);
    return st && S_ISDIR(st->st_mode) && st->st_uid == user;
}

std::optional<QByteArray> ReadAllAt(int at, const char *path, qint64 limit, std::optional<uid_t> owner) {
    // Non-blocking, so that a FIFO in the file's place cannot stall the reader.
    Descriptor fd(openat(at, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | (owner ? O_NOFOLLOW : 0)));
    struct stat st;
    if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit ||
        (owner && st.st_uid != *owner))
        return std::nullopt;
    // Room for one byte more than the file had, so that a file that grew since is noticed.
    QByteArray bytes(static_cast<qsizetype>(st.st_size) + 1, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > limit) return std::nullopt;
            bytes.resize(static_cast<qsizetype>(std::min<qint64>(2 * used, limit + 1)));
        }
        const qsizetype wanted = bytes.size() - used;
        const ssize_t n = read(fd.Get(), bytes.data() + used, static_cast<size_t>(wanted));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        used += n;
        // A short read that reaches the size the file had is its end; that spares a read.
        if (n == 0 || (n < wanted && used == st.st_size)) {
            bytes.truncate(used);
            return bytes;
        }
    }
}

OpenFolder::OpenFolder(const FileItem &folder)
    : myItem(folder.NativePath()),
      myFd(open(folder.NativePath().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
    // A folder that may be searched but not read is still open for the items inside it.
    if (myFd < 0 && errno == EACCES)
        myFd = open(folder.NativePath().c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

OpenFolder::~OpenFolder() {
    if (myFd >= 0) close(myFd);
}

std::vector<std::string> OpenFolder::Names() const {
    std::vector<std::string> names;
    // A descriptor of its own, which closedir closes.
    const int fd = IsOpen() ? openat(myFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR *folder = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!folder) {
        if (fd >= 0) close(fd);
        return names;
    }
    while (const dirent *entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(folder);
    return names;
}

}  // namespace framework
