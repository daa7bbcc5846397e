// Moving an object to the Trash of its volume, in the freedesktop.org Trash layout that every
// desktop shares: the .trashinfo is written first, under a name reserved with O_EXCL so that two
// programs trashing at once never share one, and the object follows under the same name.
#include <CoreServices/Files.h>

#include "FileErrors.h"
#include "PathNames.h"
#include "RenameNoReplace.h"
#include "TrashFolders.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

using namespace coreservices;

namespace {

constexpr int kMaxAttempts = 10000;
constexpr size_t kInfoSuffixSize = sizeof ".trashinfo" - 1;
// The longest Trash name whose .trashinfo still fits a file name.
constexpr size_t kMaxTrashName = NAME_MAX - kInfoSuffixSize;

// The path as an escaped URI path: every byte but unreserved ones and "/" as %XX.
std::string PercentEncoded(const std::string &path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain || (c && std::strchr("-_.~/", c))) {
            text += static_cast<char>(c);
        } else {
            text += '%';
            text += kHex[c >> 4];
            text += kHex[c & 15];
        }
    }
    return text;
}

std::string DeletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// The name of the attempt: the item's own name first, then "name.2.ext", "name.3.ext", ...;
// the part before the extension is shortened to fit, at a character boundary where the bytes
// are text (backing off at most one character's bytes), else at the byte where room ends, so
// that the name never loses all of its part before the extension.
std::string TrashName(const std::string &name, int attempt) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot > 16) dot = name.size();
    std::string stem = name.substr(0, dot);
    const std::string extension = name.substr(dot);
    const std::string number = attempt == 1 ? "" : "." + std::to_string(attempt);
    const size_t room = kMaxTrashName - extension.size() - number.size();
    if (stem.size() > room) {
        constexpr size_t kLongestCharacter = 4;
        const auto continues = [&](size_t at) { return (static_cast<unsigned char>(stem[at]) & 0xC0) == 0x80; };
        size_t cut = room;
        while (cut > 1 && room - cut < kLongestCharacter - 1 && continues(cut)) --cut;
        stem.resize(continues(cut) ? room : cut);
    }
    return stem + number + extension;
}

bool WriteAll(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes the reserved .trashinfo; the system's error (and the reservation gone) when it failed,
// so that a full volume says so.
OSErr WriteTrashInfo(int fd, const Trash &trash, const std::string &infoName, const std::string &text) {
    int error = WriteAll(fd, text) ? 0 : (errno ? errno : EIO);
    if (close(fd) != 0 && !error) error = errno;
    if (!error) return noErr;
    unlinkat(trash.info.Fd(), infoName.c_str(), 0);
    return ErrorFromErrno(error);
}

}  // namespace

extern "C" OSStatus FSPathMoveObjectToTrashSync(const char *sourcePath, char **targetPath, OptionBits) {
    if (targetPath) *targetPath = nullptr;
    if (!sourcePath) return paramErr;
    const auto [parent, name] = SplitPath(sourcePath);
    if (!IsSingleComponent(name)) return paramErr;
    char *resolved = realpath(parent.c_str(), nullptr);
    if (!resolved) return ErrorFromErrno(errno);
    const std::string folder = resolved;
    std::free(resolved);
    const std::string original = JoinPath(folder, name);
    const FolderHandle parentFolder(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat folderStatus, st;
    if (!parentFolder.IsOpen() || fstat(parentFolder.Fd(), &folderStatus) != 0 ||
        fstatat(parentFolder.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return ErrorFromErrno(errno);
    // A mount point cannot leave its place; its Trash would be on the parent's file system,
    // outside its top folder.
    if (st.st_dev != folderStatus.st_dev) return fBsyErr;

    Trash trash;
    if (const OSErr status = FindTrashFor(st.st_dev, TopDirectory(folder, st.st_dev), true, trash)) return status;
    // The home Trash keeps absolute paths; a volume's Trash keeps them relative to its top
    // folder, so they still hold when the volume is mounted elsewhere.
    const std::string recorded = trash.topdir.empty() ? original
                                 : trash.topdir == "/" ? original.substr(1)
                                                       : original.substr(trash.topdir.size() + 1);
    const std::string info =
        "[Trash Info]\nPath=" + PercentEncoded(recorded) + "\nDeletionDate=" + DeletionDate() + "\n";

    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const std::string trashName = TrashName(name, attempt);
        const std::string infoName = trashName + ".trashinfo";
        const int fd =
            openat(trash.info.Fd(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return ErrorFromErrno(errno);
        if (const OSErr status = WriteTrashInfo(fd, trash, infoName, info)) return status;

        const int error = RenameNoReplace(parentFolder.Fd(), name, trash.files.Fd(), trashName);
        if (error == 0) {
            if (targetPath) *targetPath = strdup(JoinPath(trash.Files(), trashName).c_str());
            return noErr;
        }
        unlinkat(trash.info.Fd(), infoName.c_str(), 0);
        // files/ may hold a leftover of that name without its .trashinfo: take the next name.
        if (error != EEXIST) return ErrorFromErrno(error);
    }
    return dupFNErr;
}
