// Whether an item is the one an entry keeps where only names, sizes and times can tell (file
// systems whose inode numbers do not last). A kept file is the item itself or a copy of it as
// it is now; a kept folder is the item when every item it keeps stands at the same place in the
// item's tree and is kept by the same rule. A folder holding more than was kept (added to in the
// Trash since) is the item; one lacking anything kept, or holding it changed, is not: taken for
// the kept one, it would have the only copy of what it lacks deleted or overwritten.
#pragma once

#include <sys/stat.h>

#include <string>

namespace Utility {

// The kept object stands for the item's object of that status (files, links, folders alike;
// a folder's contents are not looked at).
bool Keeps(const struct stat &kept, const struct stat &item);
// The tree at `kept` (a path) is what the item `name` of the open folder `at` holds, by the
// rule above. Copies cut short (temporaries) do not count; a folder that cannot be read on
// either side tells nothing, so the answer is no.
bool HoldsKept(const std::string &kept, int at, const std::string &name);

}  // namespace Utility
