// One walk of a folder tree for every part that goes through whole trees (preservation,
// deletion, sizes, looking for an item): depth first, each item reached relative to its open
// folder, so a tree of any depth is walked whole, never through a symbolic link and never
// onto another file system.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace treewalk {

// One item met by the walk.
struct Entry {
    int parent;              // the open folder that holds it
    const char *name;        // its name there (for the walk's root: the name it was given)
    const struct stat &st;   // its status; a link's own. Without statItems, a non-folder has
                             // only its kind and inode number
    size_t depth;            // 0 for the walk's root
};

enum class Descend {
    Skip,  // the folder's contents are not visited, nor is it left
    All,   // every item it holds is visited
    Only,  // only the items named by the visitor are visited (those that are still there)
};

class Visitor {
public:
    virtual ~Visitor() = default;
    // Asked before each item; true ends the walk at once.
    virtual bool Stop() { return false; }
    // A folder, open as `folder`, before what it holds. For Descend::Only the visitor fills
    // `only` with the names to visit.
    virtual Descend EnterFolder(const Entry &, int /*folder*/, std::vector<std::string> & /*only*/) {
        return Descend::All;
    }
    // The folder again after what it holds; `complete` is false when part of it could not be
    // listed, examined or opened.
    virtual void LeaveFolder(const Entry &, int /*folder*/, bool /*complete*/) {}
    // Asked once EnterFolder chose to visit all a folder holds: the permission bits (of
    // S_IRWXU) the walk needs in it. A folder of the user's own that lacks some of them (mode
    // 0000, 0300) is given them while the walk is inside, and its mode is put back before it is
    // left (LeaveFolder then has its status as it is after that). 0 leaves every folder as it is.
    virtual mode_t OpenUp(const Entry &) { return 0; }
    // Anything that is no folder.
    virtual void Item(const Entry &) {}
};

// Walks the item `name` of the open folder `at` (AT_FDCWD: `name` is a path) and everything
// below it. False when it was stopped, or when its root could not be examined or entered.
// Without statItems, only folders are examined (and items whose kind the listing does not
// tell).
bool Walk(int at, const std::string &name, Visitor &visitor, bool statItems = true);

}  // namespace treewalk
