#include "ItemCopy.h"

#include "FileTimes.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace {

// A free name in the scratch folder, hidden and short whatever the item's name.
std::string TemporaryName(const Utility::Scratch &scratch) {
    static std::atomic<unsigned> counter{0};
    return scratch.prefix + "part-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// Moves the temporary over the destination; the temporary is gone either way.
bool ReplaceWith(const Utility::Scratch &scratch, const std::string &temporary, int folder, const char *name) {
    if (renameat(scratch.folder, temporary.c_str(), folder, name) == 0) return true;
    unlinkat(scratch.folder, temporary.c_str(), 0);
    return false;
}

// Copies `length` bytes at `offset` to the same place of `out`: by the kernel where it can (it
// may share the blocks), else through a buffer.
bool CopyRange(int in, int out, off_t offset, off_t length) {
    const off_t end = offset + length;
    bool kernel = true;
    while (offset < end) {
        const size_t want = static_cast<size_t>(std::min<off_t>(end - offset, off_t{1} << 30));
        if (kernel) {
            off_t from = offset, to = offset;
            const ssize_t copied = copy_file_range(in, &from, out, &to, want, 0);
            if (copied > 0) {
                offset += copied;
                continue;
            }
            if (copied == 0) return true;  // the file was cut meanwhile
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
            kernel = false;  // not offered here
        }
        char buffer[65536];
        const ssize_t got = pread(in, buffer, std::min(want, sizeof buffer), offset);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = pwrite(out, buffer + done, static_cast<size_t>(got - done), offset + done);
            if (put < 0 && errno != EINTR) return false;
            if (put > 0) done += put;
        }
        offset += got;
    }
    return true;
}

// A copy costs what the file costs: its blocks are shared where the file system offers it
// (btrfs, XFS), and otherwise only its data is copied, so that its holes stay holes.
bool CopyBytes(int in, int out) {
    if (ioctl(out, FICLONE, in) == 0) return true;
    struct stat st;
    if (fstat(in, &st) != 0) return false;
    for (off_t data = 0;;) {
        data = lseek(in, data, SEEK_DATA);
        if (data < 0 && errno == ENXIO) break;  // nothing but a hole up to the end
        // Without hole seeking the whole file is data.
        const bool seeks = data >= 0;
        if (!seeks) data = 0;
        const off_t hole = seeks ? lseek(in, data, SEEK_HOLE) : st.st_size;
        if (hole < 0 || !CopyRange(in, out, data, hole - data)) return false;
        if (!seeks || hole >= st.st_size) break;
        data = hole;
    }
    // A hole at the end is made by the size alone; some FUSE servers refuse the call even where
    // there is none to make.
    struct stat copied;
    return fstat(out, &copied) == 0 && (copied.st_size == st.st_size || ftruncate(out, st.st_size) == 0);
}

// A copy of the regular file, with its mode (without set-id bits) and times, as the temporary
// in `to`, which must not exist. The source is the object that was walked, not one put in its
// place.
bool CopyTo(int from, const char *name, int to, const std::string &temporary, const struct stat &st) {
    const int in = openat(from, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return false;
    struct stat opened;
    bool ok = fstat(in, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino &&
              S_ISREG(opened.st_mode);
    const int out =
        ok ? openat(to, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR)
           : -1;
    ok = out >= 0 && CopyBytes(in, out);
    if (ok) {
        fchmod(out, opened.st_mode & 01777);
        const timespec times[2] = {opened.st_atim, opened.st_mtim};
        futimens(out, times);
    }
    if (out >= 0 && close(out) != 0) ok = false;
    close(in);
    if (!ok && out >= 0) unlinkat(to, temporary.c_str(), 0);
    return ok;
}

// A file of someone else's that the user may neither link nor read cannot be kept without a
// privilege the agent does not have: the user is told, once for each such file.
void ReportUnreadable(const char *name, const struct stat &st) {
    static std::mutex lock;
    static std::set<std::pair<dev_t, ino_t>> reported;
    std::lock_guard hold(lock);
    if (!reported.emplace(st.st_dev, st.st_ino).second) return;
    std::fprintf(stderr,
                 "TrovemarkAgent: \"%s\" (inode %llu) cannot be kept: it belongs to user %u, who does not let this "
                 "user read it\n",
                 name, static_cast<unsigned long long>(st.st_ino), static_cast<unsigned>(st.st_uid));
}

// Copies leave the user room of their own: none is started that would leave the volume less
// free than a twentieth of its size, or 1 GiB where that is more. What it takes is its data, not
// its holes.
bool LeavesRoom(int folder, const struct stat &st) {
    constexpr unsigned long long kMostReserved = 1ULL << 30;
    struct statvfs volume;
    if (fstatvfs(folder, &volume) != 0) return true;  // a copy that finds no room fails all the same
    const unsigned long long reserve =
        std::min(static_cast<unsigned long long>(volume.f_blocks) * volume.f_frsize / 20, kMostReserved);
    const unsigned long long size = static_cast<unsigned long long>(std::max<off_t>(st.st_size, 0));
    const unsigned long long cost = std::min(size, static_cast<unsigned long long>(st.st_blocks) * 512);
    return static_cast<unsigned long long>(volume.f_bavail) * volume.f_frsize >= reserve + cost;
}

// A copy of the file put in place of the destination.
Utility::Kept CopyOver(int from, const char *name, int to, const struct stat &st, const Utility::Scratch &scratch) {
    if (S_ISREG(st.st_mode) && !LeavesRoom(scratch.folder, st)) return Utility::Kept::Not;
    const std::string temporary = TemporaryName(scratch);
    const bool copied = S_ISREG(st.st_mode) && CopyTo(from, name, scratch.folder, temporary, st) &&
                        ReplaceWith(scratch, temporary, to, name);
    if (!copied && st.st_uid != geteuid() && faccessat(from, name, R_OK, AT_EACCESS) != 0 && errno == EACCES)
        ReportUnreadable(name, st);
    return copied ? Utility::Kept::Copied : Utility::Kept::Not;
}

// The target of a symbolic link, whatever its length; empty when it cannot be read.
std::string LinkTarget(int folder, const char *link, const struct stat &st) {
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    for (;;) {
        const ssize_t length = readlinkat(folder, link, target.data(), target.size());
        if (length <= 0) return {};
        if (static_cast<size_t>(length) < target.size()) return target.substr(0, static_cast<size_t>(length));
        target.resize(target.size() * 2);  // the link changed, or its size is not told
    }
}

// Keeps the file by a copy: the one there stays when it is up to date.
Utility::Kept KeepCopy(int from, const char *name, int to, const struct stat &st, const Utility::Scratch &scratch) {
    struct stat there;
    if (fstatat(to, name, &there, AT_SYMLINK_NOFOLLOW) == 0 && Utility::IsCurrentCopy(there, st))
        return Utility::Kept::Copied;
    return CopyOver(from, name, to, st, scratch);
}

}  // namespace

namespace Utility {

std::string TemporaryPrefix(std::string_view uuid) { return "." + std::string(uuid) + "."; }

Kept PreserveFile(int from, const char *name, int to, const struct stat &st, const Scratch &scratch,
                  bool linksRefused) {
    if (linksRefused) return KeepCopy(from, name, to, st, scratch);
    // Most often nothing is there yet: one link and done.
    if (linkat(from, name, to, name, 0) == 0) return Kept::Linked;
    struct stat there;
    // Refused (the protected-hardlinks rule, an append-only file, a full link count): a copy of
    // our own.
    if (errno != EEXIST || fstatat(to, name, &there, AT_SYMLINK_NOFOLLOW) != 0)
        return CopyOver(from, name, to, st, scratch);
    if (there.st_dev == st.st_dev && there.st_ino == st.st_ino) return Kept::Linked;
    // Something older stands there: the file was saved over by a rename since it was kept.
    const std::string temporary = TemporaryName(scratch);
    if (linkat(from, name, scratch.folder, temporary.c_str(), 0) == 0)
        return ReplaceWith(scratch, temporary, to, name) ? Kept::Linked : Kept::Not;
    return KeepCopy(from, name, to, st, scratch);
}

std::optional<bool> TakesLinks(int folder) {
    static constexpr const char *kFile = ".links", *kLink = ".links-2";
    unlinkat(folder, kLink, 0);  // left by an agent killed here
    const int fd = openat(folder, kFile, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return std::nullopt;
    close(fd);
    const int error = linkat(folder, kFile, folder, kLink, 0) == 0 ? 0 : errno;
    unlinkat(folder, kLink, 0);
    unlinkat(folder, kFile, 0);
    if (error == 0) return true;
    if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS) return false;
    return std::nullopt;
}

bool PreserveLink(int from, const char *name, int to, const struct stat &st, const Scratch &scratch) {
    const std::string target = LinkTarget(from, name, st);
    if (target.empty()) return false;
    if (symlinkat(target.c_str(), to, name) == 0) return true;
    struct stat there;
    if (errno != EEXIST || fstatat(to, name, &there, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(there.st_mode) && LinkTarget(to, name, there) == target) return true;
    const std::string temporary = TemporaryName(scratch);
    return symlinkat(target.c_str(), scratch.folder, temporary.c_str()) == 0 &&
           ReplaceWith(scratch, temporary, to, name);
}

bool IsCurrentCopy(const struct stat &kept, const struct stat &item) {
    return S_ISREG(kept.st_mode) && S_ISREG(item.st_mode) && kept.st_size == item.st_size &&
           SameTime(kept.st_mtim, item.st_mtim);
}

}  // namespace Utility
