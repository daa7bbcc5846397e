#include "ScanContext.h"

#include "ItemCopy.h"
#include "Utility.h"

#include <sys/stat.h>
#include <unistd.h>

ScanContext::ScanContext(const FTSENT *folder, const std::string &entryFolder, const std::string &name)
    : myEntryFolder(Utility::RemoveSlash(entryFolder)), myLevel(folder->fts_level) {
    if (folder->fts_pathlen > 0) mySourceRoot = Utility::RemoveSlash(folder->fts_path);
    if (!name.empty()) myDestinationRoot = myEntryFolder + "/" + name;
    if (folder->fts_statp) myNodeID = static_cast<uint32_t>(folder->fts_statp->st_ino);
    HandleItem(folder);
    struct stat st;
    myHasMirror = lstat(myDestinationRoot.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ScanContext::HandleItem(const FTSENT *entry) {
    if (!entry->fts_path || !entry->fts_statp || myDestinationRoot.empty()) {
        myIncomplete = true;
        return false;
    }
    // The folder's own post-order visit ends it; a folder that could not be read (renamed or
    // removed meanwhile) has none after that.
    const bool leavesFolder = (entry->fts_info == FTS_DP || entry->fts_info == FTS_DNR) &&
                              entry->fts_level == myLevel &&
                              static_cast<uint32_t>(entry->fts_statp->st_ino) == myNodeID;
    // What cannot be read now is tried again at the next scan; the rest is mirrored anyway.
    if (entry->fts_info == FTS_DNR || entry->fts_info == FTS_NS || entry->fts_info == FTS_ERR ||
        entry->fts_info == FTS_DC) {
        myIncomplete = true;
        return leavesFolder;
    }
    Mirror(entry, DestinationOf(entry));
    return leavesFolder;
}

std::string ScanContext::DestinationOf(const FTSENT *entry) const {
    std::string relative = Utility::RemoveSlash(entry->fts_path);
    relative = relative.size() > mySourceRoot.size() ? relative.substr(mySourceRoot.size()) : std::string();
    if (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    return relative.empty() ? myDestinationRoot : myDestinationRoot + "/" + relative;
}

void ScanContext::Mirror(const FTSENT *entry, const std::string &destination) {
    const struct stat &st = *entry->fts_statp;
    switch (entry->fts_info) {
    case FTS_D: {
        // Private while it is filled (also one mirrored before, which now has its source's
        // mode); it takes its source's mode once its contents are in.
        struct stat there;
        const bool exists = lstat(destination.c_str(), &there) == 0;
        if (exists ? !S_ISDIR(there.st_mode) || chmod(destination.c_str(), S_IRWXU) != 0
                   : mkdir(destination.c_str(), S_IRWXU) != 0)
            myIncomplete = true;
        break;
    }
    case FTS_DP:
        chmod(destination.c_str(), st.st_mode & 07777);
        break;
    case FTS_F:
    case FTS_DEFAULT:
        if (st.st_size > 0) myTotalSize += static_cast<double>(st.st_size);
        if (!Utility::PreserveFile(entry->fts_accpath, destination, st)) myIncomplete = true;
        break;
    case FTS_SL:
    case FTS_SLNONE:
        if (!Utility::PreserveLink(entry->fts_accpath, destination, st)) myIncomplete = true;
        break;
    default:
        break;
    }
}
