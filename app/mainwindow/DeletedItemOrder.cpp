#include "DeletedItemOrder.h"

#include <model/TrovemarkUtils.h>

#include <algorithm>
#include <cmath>

namespace mainwindow {
namespace {

constexpr double kSameDeletion = 2.0;  // seconds

using model::TrovemarkUtils::CompareForSorting;

int CompareNumbers(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return int(!std::isnan(a)) - int(!std::isnan(b));
    return CompareForSorting(a, b);
}

}  // namespace

DeletedItemOrder::DeletedItemOrder(const std::vector<std::shared_ptr<model::DeletedItem>> &items, int column)
    : myColumn(column) {
    if (column != kDateDeleted) return;
    std::vector<const model::DeletedItem *> byTime;
    byTime.reserve(items.size());
    for (const auto &item : items) byTime.push_back(item.get());
    std::sort(byTime.begin(), byTime.end(), [](auto *a, auto *b) { return a->Timestamp() < b->Timestamp(); });
    double group = 0;
    for (size_t i = 0; i < byTime.size(); ++i) {
        if (i == 0 || byTime[i]->Timestamp() - byTime[i - 1]->Timestamp() >= kSameDeletion)
            group = byTime[i]->Timestamp();
        myGroups[byTime[i]] = group;
    }
}

double DeletedItemOrder::GroupOf(const model::DeletedItem &item) const {
    const auto found = myGroups.find(&item);
    return found == myGroups.end() ? item.Timestamp() : found->second;
}

int DeletedItemOrder::Compare(const model::DeletedItem &a, const model::DeletedItem &b) const {
    switch (myColumn) {
    case kName: return CompareForSorting(a.Name(), b.Name());
    case kVolume: return CompareForSorting(a.Location()->POSIXPath(), b.Location()->POSIXPath());
    case kSize: return CompareNumbers(a.Size(), b.Size());
    case kDateDeleted:
        if (const int byGroup = CompareNumbers(GroupOf(a), GroupOf(b))) return byGroup;
        if (const int byName = CompareForSorting(a.Name(), b.Name())) return byName;
        return CompareNumbers(a.Timestamp(), b.Timestamp());
    default: return 0;
    }
}

}  // namespace mainwindow
