// What the agent checks before it trusts a path that others could have placed: the folders
// and files it reads and writes must be real (no symbolic link) and belong to the user, and a
// name read from a record must name one entry of a folder, nothing more.
#pragma once

#include <string>

namespace Utility {

enum class RootMayOwn { No, Yes };

// A folder, not a symbolic link, owned by this process's user (or by root when allowed).
bool IsOwnFolder(const std::string &path, RootMayOwn root = RootMayOwn::No);
// A regular file, not a symbolic link, owned by this process's user.
bool IsOwnFile(const std::string &path);
// One path component: not empty, ".", "..", and without "/" or NUL.
bool IsPlainName(const std::string &name);

}  // namespace Utility
