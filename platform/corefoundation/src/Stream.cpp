// File streams. Reading refuses anything but a regular file, so a FIFO or a device in
// place of a file never blocks the reader. Writing goes to a temporary file in the same
// folder that replaces the file only when every byte reached the disk.
#include "Runtime.h"
#include "StreamInternal.h"

#include <CoreFoundation/CFURL.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <string>

using cf::As;

namespace {

// Empty when the URL gives no path within PATH_MAX; the stream creators then return null.
std::string PathOf(CFURLRef fileURL) {
    char path[PATH_MAX];
    if (!CFURLGetFileSystemRepresentation(fileURL, true, reinterpret_cast<UInt8 *>(path), sizeof path)) return {};
    return path;
}

// Owns one descriptor, -1 when none, closed on destruction or Reset.
class Descriptor {
public:
    Descriptor() = default;
    ~Descriptor() { Close(); }
    void Reset(int fd) { Close(), myFd = fd; }
    int Get() const { return myFd; }
    bool Close() {
        int fd = myFd;
        myFd = -1;
        // The descriptor is forgotten before close, so it is never closed twice; true when nothing
        // was open.
        return fd < 0 || close(fd) == 0;
    }

private:
    int myFd = -1;
};

// The mode a newly created file gets: 0666 less the process's umask, read without
// changing it (umask() would race with other threads).
mode_t NewFileMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return 0666 & ~mode_t(std::stoul(line.substr(6), nullptr, 8));
    return 0644;
}

void SyncFolder(const std::string &folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Makes the rename durable; errors are ignored.
    if (fd >= 0) fsync(fd), close(fd);
}

}  // namespace

struct __CFReadStream final : cf::CFObject {
    static constexpr CFTypeID kType = cf::kTypeReadStream;
    explicit __CFReadStream(std::string filePath) : CFObject(kType), path(std::move(filePath)) {}

    const std::string path;
    Descriptor fd;
    bool opened = false;
};

struct __CFWriteStream final : cf::CFObject {
    static constexpr CFTypeID kType = cf::kTypeWriteStream;
    explicit __CFWriteStream(std::string filePath) : CFObject(kType), path(std::move(filePath)) {}
    ~__CFWriteStream() override { Close(); }

    std::string Folder() const {
        size_t slash = path.rfind('/');
        // A file right under the root, such as /x, gives /, not an empty string.
        return slash == 0 ? "/" : path.substr(0, slash);
    }

    bool Open() {
        // Refuses a second open and a path that names a folder.
        if (opened || path.empty() || path.back() == '/') return false;
        size_t slash = path.rfind('/');
        // /a/b.txt gives /a/.b.txt.XXXXXX; mkostemp fills in the Xs and creates the file in the
        // same folder, so rename stays on one file system.
        temporary = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
        int tmp = mkostemp(temporary.data(), O_CLOEXEC);
        if (tmp < 0) return false;
        fd.Reset(tmp);
        struct stat old;
        // An existing regular file keeps its permission bits; otherwise the file gets the
        // umask-based mode.
        mode_t mode = (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ? (old.st_mode & 07777) : NewFileMode();
        fchmod(tmp, mode);
        opened = true;
        return true;
    }

    CFIndex Write(const UInt8 *buffer, CFIndex length) {
        // After one failed write every later write fails, and Close discards the file.
        if (fd.Get() < 0 || failed || length < 0 || (length && !buffer)) return -1;
        for (CFIndex done = 0; done < length;) {
            ssize_t n = write(fd.Get(), buffer + done, size_t(length - done));
            // Retried when interrupted by a signal; short writes go on from where they stopped.
            if (n < 0 && errno == EINTR) continue;
            // A write of zero bytes counts as failure, so the loop cannot spin.
            if (n <= 0) {
                failed = true;
                return -1;
            }
            done += n;
        }
        return length;
    }

    bool Flush() {
        if (fd.Get() < 0 || failed) return false;
        if (fsync(fd.Get()) != 0) failed = true;
        return !failed;
    }

    // Puts the file in place when everything went well, else removes the temporary file.
    bool Close() {
        // After the first Close the descriptor is -1, so the destructor's call does nothing; a
        // stream released unclosed is committed by the destructor.
        if (fd.Get() < 0) return false;
        bool ok = Flush();
        ok = fd.Close() && ok;
        // The target is replaced only if fsync, close and rename all succeeded; otherwise it is
        // left untouched.
        ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
        if (ok)
            SyncFolder(Folder());
        else
            unlink(temporary.c_str());
        return ok;
    }

    const std::string path;
    std::string temporary;
    Descriptor fd;
    bool opened = false;
    bool failed = false;
};

namespace cf {

bool FlushWriteStream(CFWriteStreamRef stream) {
    auto *s = As<__CFWriteStream>(stream);
    return s && s->Flush();
}

void AbandonWriteStream(CFWriteStreamRef stream) {
    // The next Close then removes the temporary file instead of replacing the target.
    if (auto *s = As<__CFWriteStream>(stream)) s->failed = true;
}

}  // namespace cf

extern "C" {

CFTypeID CFReadStreamGetTypeID(void) { return cf::kTypeReadStream; }
CFTypeID CFWriteStreamGetTypeID(void) { return cf::kTypeWriteStream; }

CFReadStreamRef CFReadStreamCreateWithFile(CFAllocatorRef, CFURLRef fileURL) {
    std::string path = PathOf(fileURL);
    return path.empty() ? nullptr : new __CFReadStream(path);
}

Boolean CFReadStreamOpen(CFReadStreamRef stream) {
    auto *s = As<__CFReadStream>(stream);
    if (!s || s->opened) return false;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the fstat check below then
    // refuses it.
    int fd = open(s->path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    s->fd.Reset(fd);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        s->fd.Close();
        return false;
    }
    s->opened = true;
    return true;
}

CFIndex CFReadStreamRead(CFReadStreamRef stream, UInt8 *buffer, CFIndex bufferLength) {
    auto *s = As<__CFReadStream>(stream);
    if (!s || s->fd.Get() < 0 || !buffer || bufferLength < 0) return -1;
    for (;;) {
        ssize_t n = read(s->fd.Get(), buffer, size_t(bufferLength));
        // Retried only on EINTR; end of file (0) and other errors go to the caller.
        if (n >= 0 || errno != EINTR) return n;
    }
}

void CFReadStreamClose(CFReadStreamRef stream) {
    if (auto *s = As<__CFReadStream>(stream)) s->fd.Close();
}

CFWriteStreamRef CFWriteStreamCreateWithFile(CFAllocatorRef, CFURLRef fileURL) {
    std::string path = PathOf(fileURL);
    return path.empty() ? nullptr : new __CFWriteStream(path);
}

Boolean CFWriteStreamOpen(CFWriteStreamRef stream) {
    auto *s = As<__CFWriteStream>(stream);
    return s && s->Open();
}

CFIndex CFWriteStreamWrite(CFWriteStreamRef stream, const UInt8 *buffer, CFIndex bufferLength) {
    auto *s = As<__CFWriteStream>(stream);
    return s ? s->Write(buffer, bufferLength) : -1;
}

// The commit result is dropped.
void CFWriteStreamClose(CFWriteStreamRef stream) { CFWriteStreamCloseAndCommit(stream); }

Boolean CFWriteStreamCloseAndCommit(CFWriteStreamRef stream) {
    auto *s = As<__CFWriteStream>(stream);
    return s && s->Close();
}

}  // extern "C"
