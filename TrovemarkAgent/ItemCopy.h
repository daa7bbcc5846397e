// How one item of the Trash is kept in an entry folder: by a hard link where the kernel allows
// one, else by a copy of its own (a reflink where the file system offers one, else its data
// alone, so that its holes stay holes). A copy is written under a temporary name and renamed
// into place, so a half-made copy never stands where a whole one is expected, and a preserved
// item is only ever replaced by a newer one.
// Items are named relative to open folders, so that they are kept at any depth.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace Utility {

// Where the temporaries of a keeper are made: beside the kept item at the top of its entry folder,
// under a prefix of the entry's own (see TemporaryPrefix), never inside the kept tree, so that no
// file of the user's, whatever its name, is ever taken for one.
struct Scratch {
    int folder;
    std::string prefix;
};

// The prefix of the agent's own temporaries in the entry folder of that UUID (records' and copies').
std::string TemporaryPrefix(std::string_view uuid);

enum class Kept {
    Not,     // neither a link nor a copy could be made
    Linked,  // the destination is the file itself
    Copied,  // the destination is a copy, which does not follow later changes of the file
};

// Keeps the file (or fifo, socket, device node) `name` of the open folder `from`, of status st,
// as `name` in the open folder `to`. An existing destination is kept when it already is that
// file, or an up-to-date copy of it (same size and modification time); anything else there is
// replaced. Temporaries go to `scratch`, which must be on the same volume as `to`. `linksRefused`
// tells that the volume makes no hard links (see TakesLinks): none is tried then. A file that
// refuses a link of its own (another user's, an append-only or immutable one) is copied alone.
// No copy is made that would leave the volume less free than its reserve, the user's room (a
// twentieth of it, at most 1 GiB): the file is not kept then.
Kept PreserveFile(int from, const char *name, int to, const struct stat &st, const Scratch &scratch,
                  bool linksRefused);
// Whether the volume of the open folder makes hard links (FAT and exFAT do not), learnt from a
// file of our own made there and removed at once, never from one file's refusal; none while it
// cannot be told (no room for the file).
std::optional<bool> TakesLinks(int folder);
// Keeps the symbolic link `name` of `from` as a new link `name` in `to` with the same target
// (an existing one with that target is left as it is).
bool PreserveLink(int from, const char *name, int to, const struct stat &st, const Scratch &scratch);
// The kept regular file is an up-to-date copy of the item: the same size and modification time.
bool IsCurrentCopy(const struct stat &kept, const struct stat &item);

}  // namespace Utility
