// What sending a preserved copy back to the Trash needs besides the move itself: knowing that
// the copy really arrived, and making the Trash remember where the item was deleted from, so
// that restoring it from any file manager puts it back there rather than into the items folder.
// Paths are the system's bytes throughout: a name that is not UTF-8 must reach the .trashinfo
// as it is.
#pragma once

#include <model/DeletedItem.h>

#include <string>

namespace mainwindow {

// Where the item was before it went to the Trash, as its record's alias remembers it.
struct OriginalPlace {
    std::string path;      // absolute, as it was then; empty when the record does not tell
    std::string inVolume;  // below the top folder of the volume it was on; empty for the home's
};
OriginalPlace OriginalLocation(const model::DeletedItem &item);

// The move reported success and the path it gave holds an object (a link counts as itself).
bool ArrivedInTrash(bool ok, const std::string &trashedPath);

// Makes the .trashinfo of the item at `trashedPath`, at the top of a Trash's files/, name
// `original` as the place to restore to: its absolute path where the move wrote an absolute
// path, its path below the volume's top folder where the move wrote a relative one, wherever
// the volume is mounted now. False, with the file as the move wrote it, when it is no file of
// the user's, names no Path, or `original` has no path of that form.
bool SetOriginalLocation(const std::string &trashedPath, const OriginalPlace &original);

}  // namespace mainwindow
