// Renaming an object without ever replacing one that already has the new name.
#pragma once
#include <string>

namespace coreservices {

// Renames `from` in the folder `fromFd` to `to` in the folder `toFd` (AT_FDCWD for paths);
// answers 0, or the errno (EEXIST when the name is taken). Where the file system cannot promise
// not to replace (FUSE answers EINVAL to RENAME_NOREPLACE), anything but a folder is hard-linked
// and unlinked, and a folder, or a file where hard links fail, is renamed after checking that
// the name is free.
int RenameNoReplace(int fromFd, const std::string &from, int toFd, const std::string &to);

}  // namespace coreservices
