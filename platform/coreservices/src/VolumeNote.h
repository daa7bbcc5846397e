// What the agent notes on a volume of its file system, in this user's own folder of the
// volume's ".Trovemark": where the device tells nothing (no udev database, a device this user
// may not read), the volume still tells its name, the same at every mount. It comes with the
// volume from whoever handed it over, so it is read as any outside input is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace coreservices {

struct VolumeNote {
    std::string name;
    std::string type;
    bool operator==(const VolumeNote &) const = default;
};

// What tells a note's file from another, or from itself once changed, without reading it: a
// read sets its access time, which some drivers write to the volume at once (exfat-fuse). A
// note is only ever replaced by a file made beside it, which has another inode number.
struct NoteFile {
    uint64_t device = 0, node = 0;
    int64_t size = 0, modifiedSeconds = 0, modifiedNanoseconds = 0, changedSeconds = 0, changedNanoseconds = 0;
    bool operator==(const NoteFile &) const = default;
};

// This user's folder of ".Trovemark" at the volume's top, opened one step at a time and never
// through a link: the last step must be this user's own. -1 when it is not there. With O_PATH
// in `flags` it is opened only to look in (stat, open files in it), not to lock or list.
int OpenNoteFolder(const std::string &top, int flags = 0);
// The note in the folder: a small regular file of this user's, never a link; none without a name.
__attribute__((visibility("default"))) std::optional<VolumeNote> ReadNote(int folder);
// The note's file in the folder, when there is one.
std::optional<NoteFile> NoteFileIn(int folder);
// Puts the note in place of `seen` (none: no note), unless the note there is another one by now,
// written meanwhile by another agent of the user, which then stands. Answers the note there now.
__attribute__((visibility("default"))) std::optional<VolumeNote>
ChangeNote(int folder, const std::optional<VolumeNote> &seen, const VolumeNote &note);

}  // namespace coreservices
