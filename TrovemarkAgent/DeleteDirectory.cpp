// The agent's own tree deletion: every entry is collected first, folders before what they
// hold, and removed afterwards in reverse order, so each item goes before its folder.
#include "Utility.h"

#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

// Preserved folders keep their source's mode: a read-only one of ours must be opened up
// before what it holds can be removed.
void OpenUp(const char *folder) {
    struct stat st;
    if (lstat(folder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & S_IRWXU) != S_IRWXU)
        chmod(folder, (st.st_mode & 07777) | S_IRWXU);
}

}  // namespace

namespace Utility {

void DeleteDirectory(std::string path) {
    char *roots[] = {path.data(), nullptr};
    // Never through a symbolic link, never onto another file system; no chdir, since the
    // monitor and check threads share one working folder.
    FTS *walk = fts_open(roots, FTS_PHYSICAL | FTS_NOSTAT | FTS_NOCHDIR | FTS_XDEV, nullptr);
    if (!walk) return;
    std::vector<std::string> collected;
    while (FTSENT *entry = fts_read(walk)) {
        switch (entry->fts_info) {
        case FTS_DC:   // a cycle
        case FTS_DNR:  // unreadable: what it holds is unknown, so it and its folders stay
        case FTS_DP:   // already collected on the way in
        case FTS_ERR:
            break;
        case FTS_D:
            OpenUp(entry->fts_path);
            collected.emplace_back(entry->fts_path);
            break;
        default:
            collected.emplace_back(entry->fts_path);
        }
    }
    fts_close(walk);
    for (auto item = collected.rbegin(); item != collected.rend(); ++item) std::remove(item->c_str());
}

}  // namespace Utility
