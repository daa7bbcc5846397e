// Deleting a whole tree, whatever its depth: each item goes before the folder that holds it.
#pragma once

#include <string>

namespace treewalk {

// Removes the item `name` of the open folder `at` (AT_FDCWD: `name` is a path) and, for a
// folder, all it holds; never through a symbolic link, never on another file system. A folder
// that cannot be read stays with what it holds, and so do the folders above it. With openUp,
// a folder of the user's own that does not let the user change it is opened up first.
void RemoveTree(int at, const std::string &name, bool openUp);

}  // namespace treewalk
