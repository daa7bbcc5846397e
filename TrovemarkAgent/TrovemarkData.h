// One item record: what the agent remembers of a preserved item (its name, size and node ID
// in the Trash, whether it is a folder, when it was found emptied) and an alias of it, through
// which the agent learns whether the item still exists and which folder holds it now.
//
// The record file is an XML property list beside the preserved item, named by the entry's
// UUID and ".plist", with the keys "name", "size", "id", "data" (the alias, Base64),
// "directory" (folders only), "timestamp" (emptied items only) and "rawname" (the exact bytes
// of a name that is not UTF-8, which "name" then only shows).
#pragma once

#include "ItemReference.h"

#include <CoreServices/CoreServices.h>

#include <cstdint>
#include <string>

class TrovemarkData {
public:
    TrovemarkData() = default;

    const std::string &Name() const { return myName; }  // the exact bytes
    void SetName(const std::string &name) { myName = name; }
    double Size() const { return mySize; }
    void SetSize(double size) { mySize = size; }
    uint32_t NodeID() const { return myNodeID; }
    void SetNodeID(uint32_t nodeID) { myNodeID = nodeID; }
    bool IsDirectory() const { return myDirectory; }
    void SetDirectory(bool directory) { myDirectory = directory; }
    double DateDeleted() const { return myTimestamp; }
    void SetDateDeleted(double timestamp) { myTimestamp = timestamp; }

    // Makes the alias of the item at this path in the Trash (left empty when none can be made).
    void SetOriginal(const std::string &path);
    // Resolves the alias; only the first call does anything.
    void ResolveAlias();
    // The item no longer exists; a record without an alias counts as gone, so that its
    // preserved copy is kept rather than taken for put back.
    bool IsDeleted();
    // Node ID of the folder that holds the item now; on failure the last one found (0 when
    // none), and the item counts as gone.
    uint32_t ParentID();
    // Where the item is now (as the alias found it), or empty when it is gone.
    std::string ItemPath();
    // The alias was made on another volume than the one holding the record: the record came
    // with a volume copied whole.
    bool MadeOnAnotherVolume() const { return ItemReference::MadeOnAnotherVolume(myAliasData, myPath); }
    // The item as the alias last found it (an empty reference before, or when it is gone).
    const ItemReference &Item() const { return myItem; }

    // Writes the record file (atomically) to the path, or to the path it was opened from.
    bool Save(const std::string &path);
    // Reads a record file; false, leaving the object as it was, for a missing or malformed
    // file, or one whose "name" is not a single plain name.
    bool Open(const std::string &path);

private:
    bool LookUp(FSCatalogInfoBitmap which, FSCatalogInfo *info);

    std::string myName;
    double mySize = 0.0;
    uint32_t myNodeID = 0;
    uint32_t myParentID = 0;
    bool myResolved = false;
    std::string myAliasData;
    ItemReference myItem;
    bool myDeleted = false;
    bool myDirectory = false;
    double myTimestamp = 0.0;
    std::string myPath;
};
