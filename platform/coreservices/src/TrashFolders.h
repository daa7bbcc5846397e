// The freedesktop.org Trash folders of the user.
//
// A Trash is a folder holding files/ (the trashed items under their Trash names) and info/
// (one "<name>.trashinfo" per item, with its original path and deletion date). The home
// Trash, $XDG_DATA_HOME/Trash, takes the items of the file system it lives on; every other
// volume has its own at its top folder: $topdir/.Trash/$uid when $topdir/.Trash is a real
// sticky folder shared by all users, else $topdir/.Trash-$uid.
//
// Each folder of a Trash is opened once, without following a link, checked through its
// descriptor and then used only through it: renaming the folders on the way afterwards
// cannot send an item anywhere else.
#pragma once
#include <CoreServices/Files.h>

#include <sys/types.h>

#include <functional>
#include <string>

namespace coreservices {

// An open folder, closed when the object goes.
class FolderHandle {
public:
    FolderHandle() = default;
    explicit FolderHandle(int fd) : myFd(fd) {}
    ~FolderHandle();
    FolderHandle(FolderHandle &&other) noexcept;
    FolderHandle &operator=(FolderHandle &&other) noexcept;
    int Fd() const { return myFd; }
    bool IsOpen() const { return myFd >= 0; }

private:
    int myFd = -1;
};

struct Trash {
    std::string folder;
    std::string topdir;  // empty for the home Trash, whose info/ keeps absolute paths
    FolderHandle files;
    FolderHandle info;
    std::string Files() const { return folder + "/files"; }
};

// The home Trash; with create, it and its parents are made when missing.
OSErr FindHomeTrash(bool create, Trash &trash);
// The Trash for items of the file system `device`, whose top folder is `topdir`.
OSErr FindTrashFor(dev_t device, const std::string &topdir, bool create, Trash &trash);
// The top folder of the file system `device` that holds `folder` (absolute, without links).
std::string TopDirectory(const std::string &folder, dev_t device);
// $HOME, or the home folder of the password database when HOME is not set.
std::string HomeFolder();

// For tests only: runs after a Trash's folders were opened and checked, before any use.
__attribute__((visibility("default"))) void SetTrashCheckedHookForTesting(std::function<void()> hook);

}  // namespace coreservices
