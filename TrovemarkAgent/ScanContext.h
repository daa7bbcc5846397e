// The preservation of one top-level folder of the Trash: while the scan's walk goes through
// the folder's tree, every entry is mirrored into the entry folder: folders are made anew,
// files are hard-linked, symbolic links are made again with the same target.
#pragma once

#include <fts.h>

#include <cstdint>
#include <string>

class ScanContext {
public:
    // Starts with the folder's own walk entry; its mirror is made at once.
    ScanContext(const FTSENT *folder, const std::string &entryFolder);
    // A copy that failed takes its whole entry folder with it.
    ~ScanContext();
    ScanContext(const ScanContext &) = delete;
    ScanContext &operator=(const ScanContext &) = delete;

    // Mirrors one entry of the folder's tree; true once the walk has left the folder.
    bool HandleItem(const FTSENT *entry);
    bool HasFailed() const { return myFailed; }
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
    bool myFailed = false;
    short myLevel = 0;  // the folder's depth in the walk: its post-order visit there ends it
};
