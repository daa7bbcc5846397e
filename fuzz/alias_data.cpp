// The alias in an item record's "data": every length and field comes from the record, and
// resolving it only looks at the places it names.
#include "FuzzSupport.h"

#include <CoreServices/CoreServices.h>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Handle handle = NewHandle(Size(size));
    if (!handle) return 0;
    if (size) std::memcpy(*handle, data, size);
    FSRef target;
    Boolean changed = false;
    if (FSResolveAliasWithMountFlags(nullptr, reinterpret_cast<AliasHandle>(handle), &target, &changed,
                                     kResolveAliasFileNoUI) == noErr &&
        std::memchr(target.path, '\0', sizeof target.path) == nullptr)
        fuzz::Broken("a resolved path without its end");
    DisposeHandle(handle);
    return 0;
}
