#include "ItemCopy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

// A free name in the destination's folder, hidden and short whatever the item's name.
std::string TemporaryBeside(const std::string &destination) {
    static std::atomic<unsigned> counter{0};
    const size_t slash = destination.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : destination.substr(0, slash);
    return folder + "/.trovemark-part-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// Moves the temporary over the destination; the temporary is gone either way.
bool ReplaceWith(const std::string &temporary, const std::string &destination) {
    if (rename(temporary.c_str(), destination.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

bool SameTime(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool CopyBytes(int in, int out) {
    if (ioctl(out, FICLONE, in) == 0) return true;
    for (;;) {
        const ssize_t copied = copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
        if (copied == 0) return true;
        if (copied > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
        break;  // not offered here: copy through a buffer
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno != EINTR) return false;
            if (put > 0) done += put;
        }
    }
}

// A copy of the regular file, with its mode (without set-id bits) and times, at the target,
// which must not exist. The source is the object that was walked, not one put in its place.
bool CopyTo(const char *source, const std::string &target, const struct stat &st) {
    const int in = open(source, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return false;
    struct stat opened;
    bool ok = fstat(in, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino &&
              S_ISREG(opened.st_mode);
    const int out = ok ? open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR)
                       : -1;
    ok = out >= 0 && CopyBytes(in, out);
    if (ok) {
        fchmod(out, opened.st_mode & 01777);
        const timespec times[2] = {opened.st_atim, opened.st_mtim};
        futimens(out, times);
    }
    if (out >= 0 && close(out) != 0) ok = false;
    close(in);
    if (!ok && out >= 0) unlink(target.c_str());
    return ok;
}

// The target of a symbolic link, whatever its length; empty when it cannot be read.
std::string LinkTarget(const char *link, const struct stat &st) {
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    for (;;) {
        const ssize_t length = readlink(link, target.data(), target.size());
        if (length <= 0) return {};
        if (static_cast<size_t>(length) < target.size()) return target.substr(0, static_cast<size_t>(length));
        target.resize(target.size() * 2);  // the link changed, or its size is not told
    }
}

}  // namespace

namespace Utility {

bool PreserveFile(const char *source, const std::string &destination, const struct stat &st) {
    struct stat there;
    if (lstat(destination.c_str(), &there) != 0) {
        if (link(source, destination.c_str()) == 0) return true;
        // Refused (the protected-hardlinks rule, a full link count): a copy of our own.
        const std::string temporary = TemporaryBeside(destination);
        return S_ISREG(st.st_mode) && CopyTo(source, temporary, st) && ReplaceWith(temporary, destination);
    }
    if (there.st_dev == st.st_dev && there.st_ino == st.st_ino) return true;
    // Something older stands there: the file was saved over by a rename since it was kept.
    const std::string temporary = TemporaryBeside(destination);
    if (link(source, temporary.c_str()) == 0) return ReplaceWith(temporary, destination);
    if (S_ISREG(there.st_mode) && there.st_size == st.st_size && SameTime(there.st_mtim, st.st_mtim)) return true;
    return S_ISREG(st.st_mode) && CopyTo(source, temporary, st) && ReplaceWith(temporary, destination);
}

bool PreserveLink(const char *source, const std::string &destination, const struct stat &st) {
    const std::string target = LinkTarget(source, st);
    if (target.empty()) return false;
    struct stat there;
    if (lstat(destination.c_str(), &there) != 0) return symlink(target.c_str(), destination.c_str()) == 0;
    if (S_ISLNK(there.st_mode) && LinkTarget(destination.c_str(), there) == target) return true;
    const std::string temporary = TemporaryBeside(destination);
    return symlink(target.c_str(), temporary.c_str()) == 0 && ReplaceWith(temporary, destination);
}

}  // namespace Utility
