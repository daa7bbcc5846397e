// The library's tree deletion; the agent has a variant of its own.
#include "Utility.h"

#include <fts.h>

#include <cstdio>

namespace Utility {

void DeleteDirectory(std::string path) {
    char *roots[] = {path.data(), nullptr};
    // FTS_NOCHDIR: worker threads share one working folder. FTS_XDEV: a volume mounted inside
    // the tree is not emptied.
    FTS *walk = fts_open(roots, FTS_PHYSICAL | FTS_NOSTAT | FTS_NOCHDIR | FTS_XDEV, nullptr);
    if (!walk) return;
    while (FTSENT *entry = fts_read(walk)) {
        switch (entry->fts_info) {
        case FTS_D:    // on the way in: its contents go first
        case FTS_DC:   // a cycle
        case FTS_DNR:  // unreadable: it and the folders above it stay
        case FTS_ERR:
            break;
        default:
            std::remove(entry->fts_path);
        }
    }
    fts_close(walk);
}

}  // namespace Utility
