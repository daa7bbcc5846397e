// What sending a preserved copy back to the Trash needs besides the move itself: knowing that
// the copy really arrived, and making the Trash remember where the item was deleted from, so
// that restoring it from any file manager puts it back there rather than into the items folder.
// Paths are the system's bytes throughout: a name that is not UTF-8 must reach the .trashinfo
// as it is.
#pragma once

#include <model/DeletedItem.h>

#include <string>

namespace mainwindow {

// Where the item was before it went to the Trash, as its record's alias remembers it; empty
// when the record does not tell.
std::string OriginalLocation(const model::DeletedItem &item);

// The move reported success and the path it gave holds an object (a link counts as itself).
bool ArrivedInTrash(bool ok, const std::string &trashedPath);

// Makes the .trashinfo of the item at `trashedPath`, at the top of a Trash's files/, name the
// absolute path `original` as the place to restore to: absolute where the move wrote an
// absolute path, relative to the volume's top folder where it wrote a relative one (`source`
// is the path the move took the item from, which tells that folder). False, with the file as
// the move wrote it, when it is no file of the user's, names no Path, or `original` lies
// outside the top folder.
bool SetOriginalLocation(const std::string &trashedPath, const std::string &source, const std::string &original);

}  // namespace mainwindow
