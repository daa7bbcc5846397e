// The order of the Recover page's list by one of its columns: Name by the record's name,
// Volume by the location's path, Size by bytes, Date Deleted by time. It is a strict weak
// order, so a sort never depends on the order the items came in:
// - items deleted less than 2 seconds after their neighbour in time form one group (a chain),
//   ordered by name within it, since one deletion of several items stamps them a little apart;
// - a size that is no number comes before every size.
#pragma once

#include <model/DeletedItem.h>

#include <memory>
#include <unordered_map>
#include <vector>

namespace mainwindow {

class DeletedItemOrder {
public:
    enum Column { kName = 0, kVolume = 1, kSize = 2, kDateDeleted = 3 };

    // The order of these items by the column.
    DeletedItemOrder(const std::vector<std::shared_ptr<model::DeletedItem>> &items, int column);

    // -1, 0 or 1 as a comes before, with or after b (ascending).
    int Compare(const model::DeletedItem &a, const model::DeletedItem &b) const;

    // Sorts the items by the column, ascending or (direction < 0) descending; items that
    // compare equal keep their order. The same order as Compare gives, with each item's keys
    // taken once rather than at every comparison.
    static void Sort(std::vector<std::shared_ptr<model::DeletedItem>> &items, int column, int direction);

private:
    double GroupOf(const model::DeletedItem &item) const;

    int myColumn;
    // Date Deleted: each item's group, named by the time of its first item.
    std::unordered_map<const model::DeletedItem *, double> myGroups;
};

}  // namespace mainwindow
