/*
 * Lists a folder and compares listings, so a folder without an inotify watch can still be checked
 * for changes. Take must come first: it opens the folder without following a link and records its
 * device and inode and a first listing. Each Again lists the folder again through List, which
 * checks that the same device and inode still answer at the path, and compares the result with the
 * last listing by name and inode. No descriptor stays open between calls.
 */
#include "FolderLook.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool FolderLook::Take(const std::string &folder) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and
    // O_DIRECTORY makes it fail when the path is not a folder.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    const bool found = fd >= 0 && fstat(fd, &st) == 0;
    // The descriptor is closed at once, so nothing stays open between looks and the volume can
    // still be unmounted.
    if (fd >= 0) close(fd);
    if (!found) return false;
    myFolder = folder;
    myDevice = st.st_dev;
    myNode = st.st_ino;
    // The map is cleared first because List uses emplace, which keeps an entry already present
    // under a name instead of replacing it.
    myEntries.clear();
    return List(myEntries);
}

FolderLook::Seen FolderLook::Again(std::set<std::string> &arrived) {
    std::map<std::string, ino_t> entries;
    if (!List(entries)) return Seen::Gone;
    // Map equality compares both names and inode numbers, so a name that now points to another
    // file counts as a change.
    if (entries == myEntries) return Seen::Same;
    for (const auto &[name, node] : entries)
        if (const auto was = myEntries.find(name); was == myEntries.end() || was->second != node) arrived.insert(name);
    myEntries = std::move(entries);
    return Seen::Changed;
}

bool FolderLook::List(std::map<std::string, ino_t> &entries) const {
    const int fd = open(myFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0) return false;
    // Deleted, moved away or unmounted: another folder, or none, answers at the path.
    if (fstat(fd, &st) != 0 || st.st_dev != myDevice || st.st_ino != myNode) {
        close(fd);
        return false;
    }
    DIR *dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    // readdir returns null both at the end and on an error, so errno is cleared first and read
    // afterwards to tell the two apart.
    errno = 0;
    while (const dirent *entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            entries.emplace(entry->d_name, entry->d_ino);
    const bool listed = errno == 0;
    // closedir also closes fd, which fdopendir took over, so fd must not be closed again here.
    closedir(dir);
    return listed;
}
