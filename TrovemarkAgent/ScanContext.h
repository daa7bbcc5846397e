// The preservation of one top-level folder of the Trash: while the scan's walk goes through
// the folder's tree, every entry is mirrored into the entry folder: folders are made anew,
// files are hard-linked (or copied where no link is allowed), symbolic links are made again
// with the same target. A folder preserved before is mirrored again the same way: what is
// already there is kept, and what is new or was saved over since is added.
#pragma once

#include <fts.h>

#include <cstdint>
#include <string>

class ScanContext {
public:
    // Starts with the folder's own walk entry, which is mirrored at once as entryFolder/name.
    ScanContext(const FTSENT *folder, const std::string &entryFolder, const std::string &name);
    ScanContext(const ScanContext &) = delete;
    ScanContext &operator=(const ScanContext &) = delete;

    // Mirrors one entry of the folder's tree; true once the walk has left the folder.
    bool HandleItem(const FTSENT *entry);
    // Something of the tree could not be mirrored (the rest was): the next scan tries again.
    bool IsIncomplete() const { return myIncomplete; }
    // The mirror's own top folder exists: there is something to keep.
    bool HasMirror() const { return myHasMirror; }
    double TotalSize() const { return myTotalSize; }
    uint32_t NodeID() const { return myNodeID; }

private:
    std::string DestinationOf(const FTSENT *entry) const;
    void Mirror(const FTSENT *entry, const std::string &destination);

    uint32_t myNodeID = 0;
    double myTotalSize = 0.0;
    std::string mySourceRoot;
    std::string myEntryFolder;
    std::string myDestinationRoot;
    bool myIncomplete = false;
    bool myHasMirror = false;
    short myLevel = 0;  // the folder's depth in the walk: its post-order visit there ends it
};
