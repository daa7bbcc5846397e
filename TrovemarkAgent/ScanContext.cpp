#include "ScanContext.h"

#include "Utility.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The target of a symbolic link, whatever its length; empty when it cannot be read.
std::string LinkTarget(const FTSENT *link) {
    std::string target(static_cast<size_t>(link->fts_statp->st_size) + 1, '\0');
    for (;;) {
        const ssize_t length = readlink(link->fts_accpath, target.data(), target.size());
        if (length <= 0) return {};
        if (static_cast<size_t>(length) < target.size()) return target.substr(0, static_cast<size_t>(length));
        target.resize(target.size() * 2);  // the link changed, or its size is not told
    }
}

}  // namespace

ScanContext::ScanContext(const FTSENT *folder, const std::string &entryFolder)
    : myEntryFolder(Utility::RemoveSlash(entryFolder)), myLevel(folder->fts_level) {
    if (folder->fts_pathlen > 0) mySourceRoot = Utility::RemoveSlash(folder->fts_path);
    if (folder->fts_namelen > 0) myDestinationRoot = myEntryFolder + "/" + folder->fts_name;
    if (folder->fts_statp) {
        myNodeID = static_cast<uint32_t>(folder->fts_statp->st_ino);
        HandleItem(folder);
    }
}

ScanContext::~ScanContext() {
    if (myFailed) Utility::DeleteDirectory(myEntryFolder);
}

bool ScanContext::HandleItem(const FTSENT *entry) {
    if (!entry->fts_path || !entry->fts_statp) {
        myFailed = true;
        return false;
    }
    // Even a failed copy takes the rest of its tree, up to the folder's own post-order visit;
    // a folder that could not be read (renamed or removed meanwhile) has none after that.
    const bool leavesFolder = (entry->fts_info == FTS_DP || entry->fts_info == FTS_DNR) &&
                              entry->fts_level == myLevel &&
                              static_cast<uint32_t>(entry->fts_statp->st_ino) == myNodeID;
    if (myFailed || entry->fts_info == FTS_DNR || entry->fts_info == FTS_NS || entry->fts_info == FTS_SLNONE ||
        entry->fts_info == FTS_DC) {
        myFailed = true;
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
    case FTS_D:
        // Private while it is filled; it takes its source's mode once its contents are in.
        if (mkdir(destination.c_str(), S_IRWXU) != 0) myFailed = true;
        break;
    case FTS_DP:
        chmod(destination.c_str(), st.st_mode & 07777);
        break;
    case FTS_F:
    case FTS_DEFAULT:
        if (st.st_size > 0) myTotalSize += static_cast<double>(st.st_size);
        // As at the Trash's top, a file that has a second link anywhere is not taken.
        if (st.st_nlink > 1 || link(entry->fts_accpath, destination.c_str()) != 0) myFailed = true;
        break;
    case FTS_SL: {
        const std::string target = LinkTarget(entry);
        if (target.empty() || symlink(target.c_str(), destination.c_str()) != 0) myFailed = true;
        break;
    }
    default:
        break;
    }
}
