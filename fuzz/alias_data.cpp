// The alias in an item record's "data": every length and field comes from the record, and
// resolving it only looks at the places it names.
#include "FuzzSupport.h"

#include <CoreServices/CoreServices.h>

#include <cstdlib>
#include <cstring>
#include <string>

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
    // What a send-back writes into a volume's Trash stays below the volume's top folder.
    char *inVolume = nullptr;
    if (TMAliasCopyOriginalPathInVolume(reinterpret_cast<AliasHandle>(handle), &inVolume) == noErr) {
        const std::string path = inVolume;
        if (path.empty() || path.front() == '/' || ("/" + path + "/").find("/../") != std::string::npos)
            fuzz::Broken("an original place in a volume that leaves it");
    }
    std::free(inVolume);
    DisposeHandle(handle);
    return 0;
}
