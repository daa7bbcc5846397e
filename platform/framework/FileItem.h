// The framework's file item: an object of the file system named by its path, which need not
// exist. An item is always the object at its path itself: a symbolic link is taken as the link,
// never as what it points at, so walking children never leaves the tree by a link.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace framework {

class FileItem {
public:
    static constexpr int32_t kPOSIXPath = 1;  // the path mode of FromPath

    // The path as the system takes it (bytes); one trailing slash is removed.
    explicit FileItem(std::string nativePath);
    // The item at the path; RuntimeException for a path that is empty, relative, holds a NUL
    // or is given in another mode than kPOSIXPath.
    static std::shared_ptr<FileItem> FromPath(const QString &path, int32_t mode);
    static std::shared_ptr<FileItem> Home();  // the user's home folder, links in its path resolved
    static std::shared_ptr<FileItem> StartupVolume();  // the root of the file system holding "/"

    const std::string &NativePath() const { return myPath; }
    QString POSIXPath() const;
    QString Name() const;  // the last path component; the volume's name for "/"
    QString DisplayName() const;  // the name the desktop shows
    std::shared_ptr<FileItem> Parent() const;  // nil for "/"
    // The child of that name; nil unless the name is one path component (not empty, ".", ".."
    // and without "/" or NUL), so that a name read from a file never leads elsewhere.
    std::shared_ptr<FileItem> Child(const QString &name) const;
    // The same for a name as the system takes it (bytes), which need not be UTF-8.
    std::shared_ptr<FileItem> NativeChild(const std::string &name) const;

    bool Exists() const;
    bool IsFolder() const;  // a real folder, not a link to one
    bool IsFile() const;    // a real regular file, not a link to one
    bool IsOwnedByUser() const;  // belongs to the user the process runs as
    bool IsUserFolder() const;  // IsFolder and IsOwnedByUser, from one look at the item
    int32_t Permissions() const;  // the mode bits (07777), -1 when it does not exist
    bool SetPermissions(int32_t mode) const;  // never through a link
    // Makes the folder with exactly these permissions (the process's umask does not apply).
    bool CreateAsFolder(int32_t permissions) const;
    // The reference number of the volume that holds the item; 0 when its file system is none
    // of the volumes (or the item does not exist).
    int32_t VolumeRefNum() const;

    // The children in the order the file system lists them, "." and ".." left out. Count
    // reads the folder afresh; Item answers from the last reading (index from 1, nil outside).
    int32_t Count();
    std::shared_ptr<FileItem> Item(int32_t index);

    // The whole content of a regular file of at most `limit` bytes; nothing otherwise.
    std::optional<QByteArray> ReadAll(qint64 limit) const;
    // Replaces the file's content atomically (a temporary file beside it, flushed and renamed
    // into place); false, with the old file left as it was, when any step fails.
    bool WriteAll(const QByteArray &bytes) const;

    // A saved reference to the item, and the item it names (links not followed).
    QByteArray SaveInfo() const;
    static std::shared_ptr<FileItem> FromSaveInfo(const QByteArray &info);

private:
    std::string myPath;
    std::vector<std::string> myChildren;
    bool myChildrenRead = false;
};

}  // namespace framework
