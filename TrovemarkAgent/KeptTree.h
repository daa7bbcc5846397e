// Whether an item is the one an entry keeps, by what it holds: a kept file is the item's very
// file (where inode numbers last, the kept hard link holds its number, so nothing else can have
// it), or a copy of it; a kept folder is the item when every item it keeps stands at the same
// place in the item's tree and is kept by the same rule. A folder holding more than was kept
// (added to in the Trash since) is the item; one lacking anything kept, or holding it changed,
// is not: taken for the kept one, it would have the only copy of what it lacks deleted or
// overwritten.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

namespace Utility {

// How far what an item holds proves it the kept one. Only the very files vouch for it; a copy
// of the same bytes (where inode numbers do not last, of the same size and time) may be another
// file that looks the same, so an item matched that way is added to, never taken from.
enum class Held {
    No,
    Alike,      // some kept file stands as another file of its bytes (or of its size and time)
    VeryFiles,  // every kept file is the very file; folders and links stand as they were kept
};

// An object as an open folder names it, with its status.
struct Named {
    int folder;
    const char *name;
    const struct stat &st;
};

// How the kept object stands for the item's object of that status (files, links, folders alike;
// a folder's contents are not looked at). `nodesLast`: inode numbers last on the item's volume,
// so that a copy is told by its bytes; elsewhere by its size and time.
Held Keeps(const Named &kept, const Named &item, bool nodesLast);
// The item is a regular file that only grew since the regular file `kept` was copied from it:
// it begins with all the kept bytes (a log written on).
bool OnlyGrew(const Named &kept, const Named &item);
// How the tree at `kept` (a path) is what the item `name` of the open folder `at` holds, by the
// rule above: the weakest of its items. A folder that cannot be read on either side tells
// nothing, so the answer is No.
Held HoldsKept(const std::string &kept, int at, const std::string &name, bool nodesLast);
// The kept items of the tree at `kept` that the item holds no more by that rule (a folder it
// lacks, as one), by their paths below `kept`; none when a folder of either side could not be
// read whole, or the item is not there.
std::optional<std::vector<std::string>> Lacking(const std::string &kept, int at, const std::string &name,
                                                bool nodesLast);

}  // namespace Utility
