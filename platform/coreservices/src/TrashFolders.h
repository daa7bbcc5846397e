// The freedesktop.org Trash folders of the user.
//
// A Trash is a folder holding files/ (the trashed items under their Trash names) and info/
// (one "<name>.trashinfo" per item, with its original path and deletion date). The home
// Trash, $XDG_DATA_HOME/Trash, takes the items of the file system it lives on; every other
// volume has its own at its top folder: $topdir/.Trash/$uid when $topdir/.Trash is a real
// sticky folder shared by all users, else $topdir/.Trash-$uid.
#pragma once
#include <CoreServices/Files.h>

#include <sys/types.h>

#include <string>

namespace coreservices {

struct Trash {
    std::string folder;
    std::string topdir;  // empty for the home Trash, whose info/ keeps absolute paths
    std::string Files() const { return folder + "/files"; }
    std::string Info() const { return folder + "/info"; }
};

// The home Trash; with create, it and its parents are made when missing.
OSErr FindHomeTrash(bool create, Trash &trash);
// The Trash for items of the file system `device`, whose top folder is `topdir`.
OSErr FindTrashFor(dev_t device, const std::string &topdir, bool create, Trash &trash);
// The top folder of the file system `device` that holds `folder` (absolute, without links).
std::string TopDirectory(const std::string &folder, dev_t device);
// $HOME, or the home folder of the password database when HOME is not set.
std::string HomeFolder();

}  // namespace coreservices
