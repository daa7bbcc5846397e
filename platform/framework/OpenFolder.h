// A real folder held open (never reached through a link), so that its children and the items
// inside them are looked at by names relative to it, without resolving the folder's own path
// again for each of them. Relative paths are taken as given: the caller makes them from names
// it has checked or listed.
#pragma once

#include "FileItem.h"

#include <QByteArray>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace framework {

// The status of the item at the path (relative to the open folder `at`, or AT_FDCWD), a link
// taken as the link itself; nothing when there is no such item.
std::optional<struct stat> LinkStatusAt(int at, const char *path);
// A real folder (not a link to one) that belongs to the user (by default the one the process
// runs as).
bool IsUserFolderAt(int at, const char *path, uid_t user = getuid());
// The whole content of the regular file at the path when it has at most `limit` bytes; with an
// owner, only when the file (not a link to one) belongs to that user.
std::optional<QByteArray> ReadAllAt(int at, const char *path, qint64 limit, std::optional<uid_t> owner = std::nullopt);

class OpenFolder {
public:
    // Nothing is open when the item is no folder or a link (IsOpen false).
    explicit OpenFolder(const FileItem &folder);
    ~OpenFolder();
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;

    bool IsOpen() const { return myFd >= 0; }
    const FileItem &Item() const { return myItem; }
    // The names of its children in the order the file system lists them, "." and ".." left out;
    // empty when the folder cannot be read.
    std::vector<std::string> Names() const;
    std::optional<struct stat> LinkStatus(const std::string &relative) const {
        return LinkStatusAt(myFd, relative.c_str());
    }
    // Of the user the process ran as when the folder was opened: a search asks it of every entry.
    bool IsUserFolder(const std::string &relative) const { return IsUserFolderAt(myFd, relative.c_str(), myUser); }
    std::optional<QByteArray> ReadAll(const std::string &relative, qint64 limit) const {
        return ReadAllAt(myFd, relative.c_str(), limit);
    }
    // The same for a real file of the user the process ran as when the folder was opened.
    std::optional<QByteArray> ReadUserFile(const std::string &relative, qint64 limit) const {
        return ReadAllAt(myFd, relative.c_str(), limit, myUser);
    }

private:
    FileItem myItem;
    int myFd;
    uid_t myUser = getuid();
};

}  // namespace framework
