// What a folder's entries are, as one listing of it tells: where no inotify watch can be made
// (the user's watches or instances used up by other programs), a FolderWatch looks instead,
// comparing each listing with the last one.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <string>

class FolderLook {
public:
    enum class Seen { Same, Changed, Gone };

    // Lists the folder (never through a symbolic link); false when it cannot.
    bool Take(const std::string &folder);
    // Lists it again: Changed when an entry came, went or is another file now (the names that
    // came or are other files are added to `arrived`); Gone when the folder at its path is not
    // the one first listed, or cannot be listed.
    Seen Again(std::set<std::string> &arrived);

private:
    // The entries of the folder at the path, by name, with their inode numbers; false when it
    // is not the folder first listed.
    bool List(std::map<std::string, ino_t> &entries) const;

    std::string myFolder;
    dev_t myDevice = 0;
    ino_t myNode = 0;
    std::map<std::string, ino_t> myEntries;
};
