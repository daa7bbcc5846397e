#include "DeletedSearch.h"

#include "TrovemarkUtils.h"
#include "VolumeIterator.h"

#include <Errors.h>

#include <exception>

namespace model {
namespace {

using framework::FileItem;

// Runs the step; an error ends the step alone, so that one bad volume or entry never hides
// the others.
template <class Step> void Guarded(Step &&step) {
    try {
        step();
    } catch (const std::exception &) {
    }
}

bool IsUserFolder(const std::shared_ptr<FileItem> &item) { return item && item->IsUserFolder(); }

}  // namespace

DeletedSearch::~DeletedSearch() { Wait(); }

const std::shared_ptr<DeletedItem> &DeletedSearch::Item(int32_t index) const {
    if (index < 0 || index >= Count()) throw framework::OutOfBoundsException();
    return myItems[static_cast<size_t>(index)];
}

void DeletedSearch::Run() {
    Guarded([&] {
        const std::shared_ptr<FileItem> home = FileItem::Home();
        Search(home, home->Child(".TrovemarkItems"));
    });
    Guarded([&] {
        VolumeIterator volumes;
        while (volumes.Retrieve()) {
            Guarded([&] {
                const auto location = TrovemarkUtils::PathToFolderItem(volumes.VolumePath(), FileItem::kPOSIXPath);
                Search(location, TrovemarkUtils::ItemsFolderFor(location));
            });
        }
    });
    myCompleted.store(true, std::memory_order_release);
}

void DeletedSearch::Search(const std::shared_ptr<FileItem> &location, const std::shared_ptr<FileItem> &items) {
    if (!location || !location->IsFolder() || !IsUserFolder(items)) return;
    const std::shared_ptr<FileItem> deleted = items->Child("Deleted");
    if (!IsUserFolder(deleted)) return;
    Guarded([&] {
        const auto where = std::make_shared<SearchLocation>(location);
        const int32_t count = deleted->Count();
        for (int32_t i = 1; i <= count; ++i) {
            Guarded([&] {
                const std::shared_ptr<FileItem> entry = deleted->Item(i);
                if (!IsUserFolder(entry)) return;  // files and links are no entries
                auto item = std::make_shared<DeletedItem>(where, entry);
                if (item->IsValid()) myItems.push_back(std::move(item));
            });
        }
    });
}

}  // namespace model
