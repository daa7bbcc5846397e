/*
 * Keeps each item as the raw bytes of its path, converting to and from Qt text only at the edges
 * through QFile's name encoding. Status questions look at the item itself with links not followed,
 * through the OpenFolder helpers given the current directory. Children are listed through an
 * OpenFolder and kept for Item until Count reads them again. Writes go to a temporary file that
 * replaces the item only once every byte is written and flushed.
 */
#include "FileItem.h"

#include "Descriptor.h"
#include "Errors.h"
#include "OpenFolder.h"
#include "Utf8Text.h"

#include <CoreServices/Files.h>

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace framework {
namespace {

// AT_FDCWD makes the path resolve as given, absolute or from the working directory.
std::optional<struct stat> LinkStatus(const std::string &path) { return LinkStatusAt(AT_FDCWD, path.c_str()); }

std::string Native(const QString &text) { return QFile::encodeName(text).toStdString(); }

bool WriteFully(int fd, const QByteArray &bytes) {
    // write may take only part of the bytes; the loop goes on from where it stopped, retries after
    // a signal interrupt, and gives up on an error or a write of zero bytes.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

}  // namespace

FileItem::FileItem(std::string nativePath) : myPath(std::move(nativePath)) {
    // "/dir/" becomes "/dir"; "/" is kept because size 1 is skipped; only one slash goes, so
    // "/dir//" becomes "/dir/".
    if (myPath.size() > 1 && myPath.back() == '/') myPath.pop_back();
}

std::shared_ptr<FileItem> FileItem::FromPath(const QString &path, int32_t mode) {
    // An empty path fails startsWith('/'); a NUL would cut the path short once it reaches the
    // system as a C string.
    if (mode != kPOSIXPath || !path.startsWith('/') || path.contains(QChar(0)))
        throw RuntimeException("Not a POSIX path: " + path.toStdString());
    return std::make_shared<FileItem>(Native(path));
}

std::shared_ptr<FileItem> FileItem::Home() {
    const std::string home = Native(QDir::homePath());
    // realpath returns malloc'ed memory or null; when it fails, the unresolved home path is used,
    // and free accepts the null.
    char *real = realpath(home.c_str(), nullptr);
    auto item = std::make_shared<FileItem>(real ? std::string(real) : home);
    free(real);
    return item;
}

std::shared_ptr<FileItem> FileItem::StartupVolume() { return std::make_shared<FileItem>("/"); }

QString FileItem::POSIXPath() const { return QFile::decodeName(myPath.c_str()); }

QString FileItem::Name() const {
    // For "/" the text after the last slash would be empty, so the path itself is answered.
    if (myPath == "/") return POSIXPath();
    // For "/a/b" the last slash is at 2, giving "b"; a path with no slash gives npos + 1 = 0, the
    // whole path.
    return QFile::decodeName(myPath.substr(myPath.find_last_of('/') + 1).c_str());
}

QString FileItem::DisplayName() const {
    // A plain ASCII name in UTF-8 file names (glib's default) shows as it is: lists ask this of
    // thousands of items.
    const std::string_view last = std::string_view(myPath).substr(myPath.find_last_of('/') + 1);
    // g_get_filename_charsets answers true when glib takes file names as UTF-8; ASCII bytes then
    // read the same as Latin-1, so glib's conversion and allocation are skipped.
    if (!last.empty() && g_get_filename_charsets(nullptr) &&
        std::all_of(last.begin(), last.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(last.data(), static_cast<qsizetype>(last.size()));
    // Returns a newly allocated string, freed with g_free once copied into QString.
    gchar *name = g_filename_display_basename(myPath.c_str());
    const QString display = Utf8Text(name);
    g_free(name);
    return display;
}

std::shared_ptr<FileItem> FileItem::Parent() const {
    const size_t slash = myPath.find_last_of('/');
    // A path without any slash has no parent either.
    if (myPath == "/" || slash == std::string::npos) return nullptr;
    // "/a" has its slash at 0 and gets "/"; "/a/b" gets "/a".
    return std::make_shared<FileItem>(slash == 0 ? "/" : myPath.substr(0, slash));
}

std::shared_ptr<FileItem> FileItem::Child(const QString &name) const { return NativeChild(Native(name)); }

std::shared_ptr<FileItem> FileItem::NativeChild(const std::string &name) const {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return nullptr;
    std::string path;
    path.reserve(myPath.size() + 1 + name.size());
    // Under "/" the child is "/name", not "//name".
    path.append(myPath == "/" ? "" : myPath).append(1, '/').append(name);
    return std::make_shared<FileItem>(std::move(path));
}

// Each of these questions asks the system afresh; nothing is cached, so two consecutive calls may
// see a change made between them.
bool FileItem::Exists() const { return LinkStatus(myPath).has_value(); }

bool FileItem::IsFolder() const {
    const auto st = LinkStatus(myPath);
    return st && S_ISDIR(st->st_mode);
}

bool FileItem::IsFile() const {
    const auto st = LinkStatus(myPath);
    return st && S_ISREG(st->st_mode);
}

bool FileItem::IsOwnedByUser() const {
    const auto st = LinkStatus(myPath);
    return st && st->st_uid == getuid();
}

// One status read answers both questions, so kind and owner come from the same item.
bool FileItem::IsUserFolder() const { return IsUserFolderAt(AT_FDCWD, myPath.c_str()); }

int32_t FileItem::Permissions() const {
    const auto st = LinkStatus(myPath);
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the type bits: 0100644
    // gives 0644.
    return st ? static_cast<int32_t>(st->st_mode & 07777) : -1;
}

bool FileItem::SetPermissions(int32_t mode) const {
    // A link has no permissions of its own; refusing it keeps the change off its target.
    return fchmodat(AT_FDCWD, myPath.c_str(), static_cast<mode_t>(mode), AT_SYMLINK_NOFOLLOW) == 0;
}

bool FileItem::CreateAsFolder(int32_t permissions) const {
    // The folder starts at 0700 so it is never wider than asked; SetPermissions then sets the
    // exact bits, which the umask does not touch. When that step fails, the answer is false and
    // the folder stays as mkdir made it.
    return mkdir(myPath.c_str(), 0700) == 0 && SetPermissions(permissions);
}

// Only the item is looked at, not the root of every volume: one that does not answer would hold
// up whoever asks.
int32_t FileItem::VolumeRefNum() const {
    FSRef item;
    FSCatalogInfo info{};
    // A path that does not exist fails here, giving 0 like a failed catalog lookup.
    if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(myPath.c_str()), &item, nullptr) != noErr ||
        FSGetCatalogInfo(&item, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr) != noErr)
        return 0;
    return info.volume;
}

int32_t FileItem::Count() {
    // Each call replaces the kept names; a folder that cannot be read gives 0 children.
    myChildren = OpenFolder(*this).Names();
    myChildrenRead = true;
    return static_cast<int32_t>(myChildren.size());
}

std::shared_ptr<FileItem> FileItem::Item(int32_t index) {
    // Without an earlier Count the folder is read now; later calls reuse that list until Count
    // runs again.
    if (!myChildrenRead) Count();
    // Indices start at 1: with 3 children, 1 to 3 are valid, and 0 or 4 give nil.
    if (index < 1 || static_cast<size_t>(index) > myChildren.size()) return nullptr;
    return std::make_shared<FileItem>((myPath == "/" ? "" : myPath) + "/" + myChildren[index - 1]);
}

std::optional<QByteArray> FileItem::ReadAll(qint64 limit) const { return ReadAllAt(AT_FDCWD, myPath.c_str(), limit); }

bool FileItem::WriteAll(const QByteArray &bytes) const {
    // mkstemp replaces the six X with a unique suffix and creates the file beside the target, so
    // rename stays within one file system.
    std::string temporary = myPath + ".XXXXXX";
    Descriptor fd(mkstemp(temporary.data()));
    if (fd.Get() < 0) return false;
    // close is checked as well, since a write error may surface there; Release hands over the
    // descriptor so that Descriptor does not close it a second time.
    const bool written = WriteFully(fd.Get(), bytes) && fsync(fd.Get()) == 0 && close(fd.Release()) == 0;
    if (written && rename(temporary.c_str(), myPath.c_str()) == 0) return true;
    // On any failure the temporary file is removed and the target keeps its old content.
    unlink(temporary.c_str());
    return false;
}

// The raw path bytes, with no conversion through text.
QByteArray FileItem::SaveInfo() const { return QByteArray::fromStdString(myPath); }

std::shared_ptr<FileItem> FileItem::FromSaveInfo(const QByteArray &info) {
    // Only an absolute path without NUL is accepted; anything else gives nil.
    if (!info.startsWith('/') || info.contains('\0')) return nullptr;
    return std::make_shared<FileItem>(info.toStdString());
}

}  // namespace framework
