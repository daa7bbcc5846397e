#include "DeletedSearch.h"

#include "TrovemarkUtils.h"
#include "VolumeIterator.h"

#include <Errors.h>
#include <OpenFolder.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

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

// The processors this process may run on: fewer than the machine's when it is pinned to some.
size_t UsableProcessors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Runs work(i, state) once for every i below count, on as many threads at once as there are
// processors to run them; each thread has a State of its own.
template <class State, class Work> void InParallel(size_t count, const Work &work) {
    constexpr size_t kBatch = 64;  // indices taken at a time
    std::atomic<size_t> next{0};
    const auto worker = [&] {
        State state;
        for (size_t start; (start = next.fetch_add(kBatch)) < count;)
            for (size_t i = start; i < std::min(count, start + kBatch); ++i) work(i, state);
    };
    const size_t batches = (count + kBatch - 1) / kBatch;
    const size_t threads = std::min(UsableProcessors(), batches);
    std::vector<std::jthread> helpers;
    try {
        while (helpers.size() + 1 < threads) helpers.emplace_back(worker);
    } catch (const std::system_error &) {
        // Fewer helpers: those that started and this thread do the work.
    }
    worker();
}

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
        const framework::OpenFolder folder(*deleted);
        const std::vector<std::string> names = folder.Names();
        const double gmtOffset = framework::Date().GMTOffset();  // one look at the time zone for all entries
        // Read side by side, listed in the order found.
        std::vector<std::shared_ptr<DeletedItem>> found(names.size());
        InParallel<framework::XmlParser>(names.size(), [&](size_t i, framework::XmlParser &parser) {
            Guarded([&] {
                if (!folder.IsUserFolder(names[i])) return;  // files and links are no entries
                auto item = std::make_shared<DeletedItem>(where, folder, names[i], gmtOffset, parser);
                if (item->WasValid()) found[i] = std::move(item);
            });
        });
        for (std::shared_ptr<DeletedItem> &item : found)
            if (item) myItems.push_back(std::move(item));
    });
}

}  // namespace model
