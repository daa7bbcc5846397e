// What the agent checks before it trusts a path that others could have placed: the folders
// and files it reads and writes must be real (no symbolic link) and belong to the user, and a
// name read from a record must name one entry of a folder, nothing more.
#pragma once

#include <string>

namespace Utility {

// A folder, not a symbolic link, owned by this process's user.
bool IsOwnFolder(const std::string &path);
// A regular file, not a symbolic link, owned by this process's user.
bool IsOwnFile(const std::string &path);
// The folder `name` at the root of the volume is one that all its users share: a real folder
// on the volume's own device, the user's own or, like $topdir/.Trash, anyone's with the sticky
// bit, so that nobody renames or removes another's files in it.
bool IsSharedFolder(const std::string &volumePath, const std::string &name);
// One path component: not empty, ".", "..", and without "/" or NUL.
bool IsPlainName(const std::string &name);

}  // namespace Utility
