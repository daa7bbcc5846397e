// A file reference without a path-sized buffer: the place where an item was found (a path of
// any length) and the item's identity there (device, inode, birth time). It names the item
// while that place holds the same object; the item's alias finds it again once it has moved.
#pragma once

#include <CoreServices/CoreServices.h>

#include <cstdint>
#include <string>

class ItemReference {
public:
    // Resolves the alias (Base64 text of its bytes) from the file at `from` (an item of a volume
    // Trash is looked for on that file's volume alone); false, leaving the reference as it was,
    // when the alias is empty or finds no item.
    bool Resolve(const std::string &aliasData, const std::string &from);
    // Whether the alias was made on another volume than the one holding the file at `from`.
    static bool MadeOnAnotherVolume(const std::string &aliasData, const std::string &from);
    // The catalogue information of the item at its place; false when the place no longer
    // holds it (or the reference was never set).
    bool LookUp(FSCatalogInfoBitmap which, FSCatalogInfo *info) const;
    // Where the item was found; empty when the reference was never set.
    const std::string &Place() const { return myPlace; }
    // The item's identity there (all 0 when the reference was never set).
    uint64_t Node() const { return myNode; }
    int64_t BirthSeconds() const { return myBirthSeconds; }
    uint32_t BirthNanoseconds() const { return myBirthNanoseconds; }
    // The alias found the item by an inode number with a birth time on both sides. Without one
    // on either side, the object found may be a later one given the item's freed number.
    bool BirthVouches() const { return myBirthVouches; }

private:
    std::string myPlace;
    uint64_t myDevice = 0;
    uint64_t myNode = 0;
    int64_t myBirthSeconds = 0;
    uint32_t myBirthNanoseconds = 0;
    bool myBirthVouches = false;
};
