// An item record as the deleted-item catalogue reads it: the record of an entry folder in
// "Deleted", beside the preserved item and a file outside the entry that no name may reach.
#include "FuzzSupport.h"

#include "model/DeletedItem.h"
#include "model/SearchLocation.h"

#include <FileItem.h>

using namespace model;
using framework::FileItem;

namespace {

const std::string kEntry = "6E1D0C2A-0000-4000-8000-000000000001";

struct Entry {
    std::string folder;
    std::shared_ptr<SearchLocation> location;
};

const Entry &TheEntry() {
    static const Entry entry = [] {
        const std::string deleted = fuzz::ScratchFolder() + "/Deleted";
        mkdir(deleted.c_str(), 0700);
        const std::string folder = deleted + "/" + kEntry;
        mkdir(folder.c_str(), 0700);
        fuzz::WriteBytes(folder + "/document.txt", "kept\n");
        fuzz::WriteBytes(deleted + "/outside.txt", "not in the entry\n");
        return Entry{folder, std::make_shared<SearchLocation>(std::make_shared<FileItem>(fuzz::ScratchFolder()))};
    }();
    return entry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Entry &entry = TheEntry();
    fuzz::WriteBytes(entry.folder + "/" + kEntry + ".plist", fuzz::Bytes(data, size));
    DeletedItem item(entry.location, std::make_shared<FileItem>(entry.folder));
    if (item.Target() && item.Target()->Parent()->NativePath() != entry.folder)
        fuzz::Broken("a record's name leads out of its entry folder");
    if (item.IsValid()) {
        (void)item.DateDeleted();
        (void)item.DisplayName();
    }
    return 0;
}
