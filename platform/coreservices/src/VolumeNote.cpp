/*
 * A small per-user text note at a volume's top. OpenNoteFolder walks to its folder without links,
 * ReadNote parses the note, and NoteFileIn identifies its file by stat alone. ChangeNote replaces
 * the note under flock only while it still equals what the caller saw, writing a random temporary
 * file that is then renamed over it.
 */
#include "VolumeNote.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace coreservices {

namespace {

constexpr const char *kNoteName = "Volume";
constexpr off_t kMaxNoteSize = 4096;

std::optional<VolumeNote> ParseNote(const std::string &text) {
    VolumeNote note;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // A later line of the same key wins, and other lines are skipped: "name=A\nname=B" gives
        // name "B".
        if (line.starts_with("name=")) note.name = line.substr(5);
        if (line.starts_with("type=")) note.type = line.substr(5);
    }
    if (note.name.empty()) return std::nullopt;
    return note;
}

// Written whole under a temporary name, then put in place of the one there.
bool WriteNote(int folder, const VolumeNote &note) {
    // Eight random bytes give a hidden name of "." plus kNoteName, a dot and 16 hex digits. O_EXCL
    // makes a clash fail rather than reuse a file.
    unsigned char random[8];
    if (getrandom(random, sizeof random, 0) != sizeof random) return false;
    char temporary[48];
    std::snprintf(temporary, sizeof temporary, ".%s.%02x%02x%02x%02x%02x%02x%02x%02x", kNoteName, random[0], random[1],
                  random[2], random[3], random[4], random[5], random[6], random[7]);
    const int file = openat(folder, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) return false;
    const std::string text = "name=" + note.name + "\ntype=" + note.type + "\n";
    // The fsync comes first so the text reaches the volume before the note's name points at it.
    const bool written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(file) == 0;
    close(file);
    const bool placed = written && renameat(folder, temporary, folder, kNoteName) == 0;
    if (!placed) unlinkat(folder, temporary, 0);
    return placed;
}

}  // namespace

int OpenNoteFolder(const std::string &top, int flags) {
    const std::string steps[] = {top, ".Trovemark", std::to_string(getuid())};
    int folder = AT_FDCWD;
    for (const std::string &step : steps) {
        const int next = openat(folder, step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | flags);
        // Each step's descriptor is closed once the next is opened from it, whether that succeeded
        // or not; the first step opens top relative to the current folder.
        if (folder != AT_FDCWD) close(folder);
        if (next < 0) return -1;
        folder = next;
    }
    struct stat st;
    if (fstat(folder, &st) == 0 && st.st_uid == getuid()) return folder;
    close(folder);
    return -1;
}

std::optional<VolumeNote> ReadNote(int folder) {
    const int file = openat(folder, kNoteName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    struct stat st;
    std::string text;
    if (fstat(file, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() && st.st_size <= kMaxNoteSize) {
        text.resize(static_cast<size_t>(st.st_size));
        // A failed read (-1) leaves the text empty, which ParseNote turns into no note; a short
        // read keeps only what came.
        text.resize(static_cast<size_t>(std::max<ssize_t>(read(file, text.data(), text.size()), 0)));
    }
    close(file);
    return ParseNote(text);
}

std::optional<NoteFile> NoteFileIn(int folder) {
    struct stat st;
    if (fstatat(folder, kNoteName, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return NoteFile{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
                    st.st_ctim.tv_nsec};
}

// The agents of the user change a note only under a lock of its folder, taken by the kernel
// of this computer whatever the file system (FUSE ones included): renaming without replacing
// is no promise on exFAT, which has no hard links.
std::optional<VolumeNote> ChangeNote(int folder, const std::optional<VolumeNote> &seen, const VolumeNote &note) {
    // Without the lock nothing is written; the note there is answered as it stands.
    if (flock(folder, LOCK_EX) != 0) return ReadNote(folder);
    std::optional<VolumeNote> now = ReadNote(folder);
    if (now == seen && WriteNote(folder, note)) now = note;
    flock(folder, LOCK_UN);
    return now;
}

}  // namespace coreservices
