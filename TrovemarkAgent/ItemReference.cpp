/*
 * Resolves an alias, stored as Base64 text, into a place, device, node and birth time, and later
 * rebuilds an FSRef from those fields to query the File Manager.
 */
#include "ItemReference.h"

#include "Base64.h"

#include <cstring>
#include <optional>

namespace {

// An alias from the Base64 text of its bytes, disposed of when it goes.
class AliasBytes {
public:
    explicit AliasBytes(const std::string &aliasData) {
        const std::string bytes = base64_decode(aliasData);
        // Empty or undecodable text, or a failed allocation, leaves the handle null, and Alias()
        // then reports no alias.
        if (bytes.empty() || !(myHandle = NewHandle(static_cast<::Size>(bytes.size())))) return;
        std::memcpy(*myHandle, bytes.data(), bytes.size());
    }
    ~AliasBytes() { DisposeHandle(myHandle); }
    AliasBytes(const AliasBytes &) = delete;
    AliasBytes &operator=(const AliasBytes &) = delete;
    AliasHandle Alias() const { return reinterpret_cast<AliasHandle>(myHandle); }

private:
    Handle myHandle = nullptr;
};

std::optional<FSRef> RefOf(const std::string &path) {
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr) != noErr) return std::nullopt;
    return ref;
}

}  // namespace

bool ItemReference::Resolve(const std::string &aliasData, const std::string &from) {
    const AliasBytes alias(aliasData);
    // An empty `from` resolves without a starting point; a nonempty one that yields no ref fails
    // the whole resolve.
    const std::optional<FSRef> fromRef = from.empty() ? std::nullopt : RefOf(from);
    if (!alias.Alias() || (!from.empty() && !fromRef)) return false;
    FSRef found;
    Boolean changed = false;
    if (FSResolveAliasWithMountFlags(fromRef ? &*fromRef : nullptr, alias.Alias(), &found, &changed,
                                     kResolveAliasFileNoUI) != noErr)
        return false;
    // The members change only after a successful resolve, so a failure leaves the previous result
    // in place.
    myPlace = found.path;
    myDevice = found.device;
    myNode = found.node;
    myBirthSeconds = found.birthSeconds;
    myBirthNanoseconds = found.birthNanoseconds;
    // The birth time is relied on only when it is nonzero and the alias itself records one.
    myBirthVouches = (found.birthSeconds || found.birthNanoseconds) && TMAliasRecordsBirthTime(alias.Alias());
    return true;
}

bool ItemReference::MadeOnAnotherVolume(const std::string &aliasData, const std::string &from) {
    const AliasBytes alias(aliasData);
    const std::optional<FSRef> fromRef = RefOf(from);
    // False whenever the alias or `from` cannot be made.
    return alias.Alias() && fromRef && TMAliasMadeOnAnotherVolume(alias.Alias(), &*fromRef);
}

// The File Manager asks about an FSRef: one is filled for the question only, so that none is
// kept (its path buffer is 4 KB).
bool ItemReference::LookUp(FSCatalogInfoBitmap which, FSCatalogInfo *info) const {
    FSRef ref;
    // An empty place, or one too long to fit with its terminator, makes the lookup fail.
    if (myPlace.empty() || myPlace.size() >= sizeof ref.path) return false;
    std::memcpy(ref.path, myPlace.c_str(), myPlace.size() + 1);
    ref.device = myDevice;
    ref.node = myNode;
    ref.birthSeconds = myBirthSeconds;
    ref.birthNanoseconds = myBirthNanoseconds;
    return FSGetCatalogInfo(&ref, which, info, nullptr, nullptr, nullptr) == noErr;
}
