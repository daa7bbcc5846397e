/*
 * Orders deleted items by one column of the list in two ways that give the same result. A
 * DeletedItemOrder object compares two items at a time, reading their keys afresh on each call,
 * with the Date Deleted groups built once in its constructor. The static Sort reads each item's
 * keys once into SortKey records, ranks locations by folded path, builds the same time groups over
 * those keys, stable-sorts them and then moves the items into place. Texts compare by their
 * case-folded form, sizes with NaN first, and Date Deleted by group, then name, then exact time.
 */
#include "DeletedItemOrder.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace mainwindow {
namespace {

// Two neighbours in time whose stamps differ by less than this belong to one group; a gap of
// exactly 2.0 seconds starts a new group.
constexpr double kSameDeletion = 2.0;  // seconds

int CompareNumbers(double a, double b) {
    // A NaN sorts before every number, and two NaNs are equal. For a = NaN and b = 5 the result is
    // 0 - 1 = -1.
    if (std::isnan(a) || std::isnan(b)) return int(!std::isnan(a)) - int(!std::isnan(b));
    return (a > b) - (a < b);
}

// Texts compare by their case-folded forms, which a sort makes once for each item.
QString Folded(const QString &text) { return text.toCaseFolded(); }

int CompareFolded(const QString &a, const QString &b) {
    // Compares UTF-16 code units with case sensitivity, and the callers pass texts that are
    // already folded; the sign is reduced to -1, 0 or 1.
    const int order = QString::compare(a, b);
    return (order > 0) - (order < 0);
}

int CompareTexts(const QString &a, const QString &b) { return CompareFolded(Folded(a), Folded(b)); }

// The rank of each location by its path: the few locations are compared once, not the
// paths of every two items.
std::map<const model::SearchLocation *, double> LocationRanks(const std::vector<std::shared_ptr<model::DeletedItem>> &items) {
    std::map<const model::SearchLocation *, QString> paths;
    // The map serves only as a set of distinct locations; the empty path string beside each
    // location is never read.
    for (const auto &item : items) paths.try_emplace(item->Location().get(), QString());
    std::vector<std::pair<QString, const model::SearchLocation *>> byPath;
    for (const auto &[location, path] : paths) byPath.emplace_back(Folded(location->POSIXPath()), location);
    std::sort(byPath.begin(), byPath.end(), [](const auto &a, const auto &b) { return CompareFolded(a.first, b.first) < 0; });
    std::map<const model::SearchLocation *, double> ranks;
    double rank = 0;
    for (size_t i = 0; i < byPath.size(); ++i) {
        // Locations whose folded paths are equal share a rank. Paths "a", "a" and "b" get ranks 0,
        // 0 and 1, which matches what CompareTexts gives for the paths.
        if (i > 0 && CompareFolded(byPath[i - 1].first, byPath[i].first) != 0) ++rank;
        ranks[byPath[i].second] = rank;
    }
    return ranks;
}

// What one item is sorted by: a text, then two numbers.
struct SortKey {
    QString text;  // the name, case folded
    double first = 0, second = 0;
    // Where the item stood before the sort, so that Sort can move the item itself once the keys
    // are in order.
    size_t index = 0;  // in the items as given
};

int CompareKeys(const SortKey &a, const SortKey &b, int column) {
    switch (column) {
    case DeletedItemOrder::kName: return CompareFolded(a.text, b.text);
    case DeletedItemOrder::kVolume:
    case DeletedItemOrder::kSize: return CompareNumbers(a.first, b.first);
    default:
        // Date Deleted: first holds the group and second holds the item's own timestamp.
        if (const int byGroup = CompareNumbers(a.first, b.first)) return byGroup;
        if (const int byName = CompareFolded(a.text, b.text)) return byName;
        return CompareNumbers(a.second, b.second);
    }
}

}  // namespace

DeletedItemOrder::DeletedItemOrder(const std::vector<std::shared_ptr<model::DeletedItem>> &items, int column)
    : myColumn(column) {
    // Only Date Deleted needs groups; the other columns compare the items directly.
    if (column != kDateDeleted) return;
    std::vector<const model::DeletedItem *> byTime;
    byTime.reserve(items.size());
    for (const auto &item : items) byTime.push_back(item.get());
    std::sort(byTime.begin(), byTime.end(), [](auto *a, auto *b) { return a->Timestamp() < b->Timestamp(); });
    double group = 0;
    for (size_t i = 0; i < byTime.size(); ++i) {
        // A chain: stamps 10, 11, 12.5 and 15 give groups 10, 10, 10 and 15, since each gap is
        // measured from the previous item, not from the first one.
        if (i == 0 || byTime[i]->Timestamp() - byTime[i - 1]->Timestamp() >= kSameDeletion)
            group = byTime[i]->Timestamp();
        myGroups[byTime[i]] = group;
    }
}

double DeletedItemOrder::GroupOf(const model::DeletedItem &item) const {
    const auto found = myGroups.find(&item);
    // An item that was not among the constructor's items falls back to a group of its own
    // timestamp.
    return found == myGroups.end() ? item.Timestamp() : found->second;
}

int DeletedItemOrder::Compare(const model::DeletedItem &a, const model::DeletedItem &b) const {
    switch (myColumn) {
    case kName: return CompareTexts(a.Name(), b.Name());
    case kVolume: return CompareTexts(a.Location()->POSIXPath(), b.Location()->POSIXPath());
    case kSize: return CompareNumbers(a.Size(), b.Size());
    case kDateDeleted:
        // Items of one deletion stay together, ordered by name within their group; two items with
        // the same folded name are split by exact time.
        if (const int byGroup = CompareNumbers(GroupOf(a), GroupOf(b))) return byGroup;
        if (const int byName = CompareTexts(a.Name(), b.Name())) return byName;
        return CompareNumbers(a.Timestamp(), b.Timestamp());
    default: return 0;
    }
}

void DeletedItemOrder::Sort(std::vector<std::shared_ptr<model::DeletedItem>> &items, int column, int direction) {
    // Any other column leaves the items exactly as they were.
    if (column < kName || column > kDateDeleted) return;
    const std::map<const model::SearchLocation *, double> ranks =
        column == kVolume ? LocationRanks(items) : std::map<const model::SearchLocation *, double>();
    std::vector<SortKey> keys(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const model::DeletedItem &item = *items[i];
        SortKey &key = keys[i];
        key.index = i;
        if (column == kName || column == kDateDeleted) key.text = Folded(item.Name());
        // at() always finds the location, because LocationRanks was built from these same items.
        if (column == kVolume) key.first = ranks.at(item.Location().get());
        if (column == kSize) key.first = item.Size();
        if (column == kDateDeleted) key.second = item.Timestamp();
    }
    if (column == kDateDeleted) {
        // The groups as the constructor makes them, straight into the keys.
        std::vector<SortKey *> byTime(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) byTime[i] = &keys[i];
        // Builds the same chain as the constructor, over the timestamps copied into second, and
        // writes each group into first.
        std::sort(byTime.begin(), byTime.end(), [](auto *a, auto *b) { return a->second < b->second; });
        double group = 0;
        for (size_t i = 0; i < byTime.size(); ++i) {
            if (i == 0 || byTime[i]->second - byTime[i - 1]->second >= kSameDeletion) group = byTime[i]->second;
            byTime[i]->first = group;
        }
    }
    // Flipping the sign of the comparison reverses the order while stable_sort keeps equal keys in
    // their given order.
    const int sign = direction < 0 ? -1 : 1;
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const SortKey &a, const SortKey &b) { return CompareKeys(a, b, column) * sign < 0; });
    std::vector<std::shared_ptr<model::DeletedItem>> sorted;
    sorted.reserve(items.size());
    // Each index appears once among the keys, so every item is moved out exactly once.
    for (const SortKey &key : keys) sorted.push_back(std::move(items[key.index]));
    items = std::move(sorted);
}

}  // namespace mainwindow
