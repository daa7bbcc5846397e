// A freedesktop Trash's .trashinfo, read when an alias is made for an item at the top of a
// volume Trash (its Path= names where the item came from); the alias is then resolved.
#include "FuzzSupport.h"

#include <CoreServices/CoreServices.h>

namespace {

struct Trash {
    std::string item;
    std::string info;
};

const Trash &TheTrash() {
    static const Trash trash = [] {
        const std::string top = fuzz::ScratchFolder();
        const std::string folder = top + "/.Trash-" + std::to_string(getuid());
        for (const std::string &f : {folder, folder + "/files", folder + "/info"}) mkdir(f.c_str(), 0700);
        fuzz::WriteBytes(folder + "/files/report.txt", "trashed\n");
        return Trash{folder + "/files/report.txt", folder + "/info/report.txt.trashinfo"};
    }();
    return trash;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Trash &trash = TheTrash();
    fuzz::WriteBytes(trash.info, fuzz::Bytes(data, size));
    FSRef item;
    if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(trash.item.c_str()), &item, nullptr) != noErr)
        fuzz::Broken("the trashed item is gone");
    AliasHandle alias = nullptr;
    if (FSNewAlias(nullptr, &item, &alias) != noErr || !alias) fuzz::Broken("no alias for an item in the Trash");
    FSRef found;
    if (FSResolveAliasWithMountFlags(nullptr, alias, &found, nullptr, kResolveAliasFileNoUI) != noErr)
        fuzz::Broken("an item still in the Trash does not resolve");
    DisposeHandle(reinterpret_cast<Handle>(alias));
    return 0;
}
