/*
 * Reads and writes property-list dictionary files through POSIX descriptors: ReadDictionaryFile
 * checks the opened file itself, reads at most kMaxFileSize bytes and parses them, while
 * WriteDictionaryFile serializes to XML and passes the bytes to WriteFileAtomically.
 * FileDescriptor closes each descriptor on every return path.
 */
#include "DictionaryFile.h"

#include <CoreFoundation/CFPropertyList.h>

#include <glib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace cf {

namespace {

// 8 MiB, checked against fstat and again while reading, since the file may grow in between.
constexpr off_t kMaxFileSize = 8 << 20;

// A descriptor that closes itself.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : myFd(fd) {}
    ~FileDescriptor() {
        if (myFd >= 0) ::close(myFd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int Get() const { return myFd; }
    // Closes now, reporting the error a deferred write may only show here.
    bool Close() { return ::close(std::exchange(myFd, -1)) == 0; }

private:
    int myFd;
};

bool ReadAll(int fd, std::vector<UInt8> &bytes) {
    UInt8 buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        // Growth past the limit fails the whole read.
        if (bytes.size() + size_t(n) > size_t(kMaxFileSize)) return false;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

bool WriteAll(int fd, const UInt8 *bytes, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure, so the loop cannot spin.
        if (n <= 0) return false;
        bytes += n;
        length -= size_t(n);
    }
    return true;
}

bool WriteFileAtomically(const std::string &path, const UInt8 *bytes, size_t length) {
    gchar *folder = g_path_get_dirname(path.c_str());
    const bool haveFolder = g_mkdir_with_parents(folder, 0700) == 0;
    g_free(folder);
    if (!haveFolder) return false;
    std::string temporary = path + ".XXXXXX";
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.Get() < 0) return false;
    // The data is flushed and the descriptor closed, catching late write errors, before rename
    // makes it visible at path; each step runs only if the one before succeeded.
    const bool written = WriteAll(fd.Get(), bytes, length) && ::fsync(fd.Get()) == 0 && fd.Close() &&
                         ::rename(temporary.c_str(), path.c_str()) == 0;
    // Any failed step removes the temporary file, so path keeps its old contents.
    if (!written) ::unlink(temporary.c_str());
    return written;
}

}  // namespace

CFDictionaryRef ReadDictionaryFile(const std::string &path, FileOwner owner) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, which S_ISREG then rejects; O_NOFOLLOW
    // makes a symbolic link fail to open.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat info;
    if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxFileSize)
        return nullptr;
    if (owner == FileOwner::User && info.st_uid != ::geteuid()) return nullptr;
    std::vector<UInt8> bytes;
    if (!ReadAll(fd.Get(), bytes)) return nullptr;
    // The data borrows the vector's bytes without copying, so it is released before bytes goes out
    // of scope.
    CFDataRef data = CFDataCreateWithBytesNoCopy(nullptr, bytes.data(), CFIndex(bytes.size()), kCFAllocatorNull);
    CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr);
    CFRelease(data);
    if (plist && CFGetTypeID(plist) != CFDictionaryGetTypeID()) {
        CFRelease(plist);
        plist = nullptr;
    }
    return static_cast<CFDictionaryRef>(plist);
}

bool WriteDictionaryFile(const std::string &path, CFDictionaryRef dictionary) {
    CFDataRef data = CFPropertyListCreateData(nullptr, dictionary, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    if (!data) return false;
    const bool written = WriteFileAtomically(path, CFDataGetBytePtr(data), size_t(CFDataGetLength(data)));
    CFRelease(data);
    return written;
}

std::string TextOf(CFTypeRef string) {
    if (!string || CFGetTypeID(string) != CFStringGetTypeID()) return {};
    auto text = static_cast<CFStringRef>(string);
    // Room for the longest UTF-8 form plus the terminating NUL; the result is then cut at the
    // first NUL.
    std::string buffer(size_t(CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8)) + 1, '\0');
    if (!CFStringGetCString(text, buffer.data(), CFIndex(buffer.size()), kCFStringEncodingUTF8)) return {};
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

}  // namespace cf
