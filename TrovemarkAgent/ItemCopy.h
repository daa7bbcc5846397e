// How one item of the Trash is kept in an entry folder: by a hard link where the kernel allows
// one, else by a copy of its own (a reflink where the file system offers one). A copy is
// written under a temporary name and renamed into place, so a half-made copy never stands
// where a whole one is expected, and a preserved item is only ever replaced by a newer one.
#pragma once

#include <sys/stat.h>

#include <string>

namespace Utility {

// Keeps the file (or fifo, socket, device node) at source, of status st, at destination.
// An existing destination is kept when it already is that file, or an up-to-date copy of it
// (same size and modification time); anything else there is replaced. False when neither a
// link nor a copy could be made.
bool PreserveFile(const char *source, const std::string &destination, const struct stat &st);
// Keeps the symbolic link at source as a new link with the same target (an existing one at
// destination is left as it is).
bool PreserveLink(const char *source, const std::string &destination, const struct stat &st);

}  // namespace Utility
