// The search for deleted items, on a thread of its own: the "Deleted" entries of the home
// folder's items folder (~/.TrovemarkItems), then of each volume's (<volume>/.Trovemark/<uid>),
// in the volume iterator's order. Only real folders of the user are walked, never a link.
//
// The main thread starts it, polls Completed, and only then reads Count and Item: the
// completion flag publishes the list. A search object runs once.
#pragma once

#include "DeletedItem.h"

#include <FileItem.h>
#include <Thread.h>

#include <atomic>
#include <memory>
#include <vector>

namespace model {

class DeletedSearch : public framework::Thread {
public:
    DeletedSearch() = default;
    ~DeletedSearch() override;  // waits for the walk to end

    int32_t Count() const { return static_cast<int32_t>(myItems.size()); }
    // The item at the index (from 0), in the order found; OutOfBoundsException outside.
    const std::shared_ptr<DeletedItem> &Item(int32_t index) const;
    // The walk has ended, whatever ended it.
    bool Completed() const { return myCompleted.load(std::memory_order_acquire); }

protected:
    void Run() override;

private:
    // The valid entries of one location; an error ends that location only, a bad entry
    // is passed over.
    void Search(const std::shared_ptr<framework::FileItem> &location, const std::shared_ptr<framework::FileItem> &items);

    std::vector<std::shared_ptr<DeletedItem>> myItems;
    std::atomic<bool> myCompleted{false};
};

}  // namespace model
