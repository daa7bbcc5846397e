#include "ItemReference.h"

#include "Base64.h"

#include <cstring>

bool ItemReference::Resolve(const std::string &aliasData, const std::string &from) {
    const std::string bytes = base64_decode(aliasData);
    FSRef fromRef;
    if (bytes.empty() ||
        (!from.empty() && FSPathMakeRef(reinterpret_cast<const UInt8 *>(from.c_str()), &fromRef, nullptr) != noErr))
        return false;
    Handle alias = NewHandle(static_cast<::Size>(bytes.size()));
    if (!alias) return false;
    std::memcpy(*alias, bytes.data(), bytes.size());
    FSRef found;
    Boolean changed = false;
    const OSErr status = FSResolveAliasWithMountFlags(from.empty() ? nullptr : &fromRef, reinterpret_cast<AliasHandle>(alias),
                                                      &found, &changed, kResolveAliasFileNoUI);
    DisposeHandle(alias);
    if (status != noErr) return false;
    myPlace = found.path;
    myDevice = found.device;
    myNode = found.node;
    myBirthSeconds = found.birthSeconds;
    myBirthNanoseconds = found.birthNanoseconds;
    return true;
}

// The File Manager asks about an FSRef: one is filled for the question only, so that none is
// kept (its path buffer is 4 KB).
bool ItemReference::LookUp(FSCatalogInfoBitmap which, FSCatalogInfo *info) const {
    FSRef ref;
    if (myPlace.empty() || myPlace.size() >= sizeof ref.path) return false;
    std::memcpy(ref.path, myPlace.c_str(), myPlace.size() + 1);
    ref.device = myDevice;
    ref.node = myNode;
    ref.birthSeconds = myBirthSeconds;
    ref.birthNanoseconds = myBirthNanoseconds;
    return FSGetCatalogInfo(&ref, which, info, nullptr, nullptr, nullptr) == noErr;
}
