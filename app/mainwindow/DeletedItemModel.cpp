/*
 * Presents a vector of shared deleted items to Qt views as a flat table of four columns. SetItems
 * resets the whole model, and data builds each cell's text, icon, stripe colour or item pointer
 * only when a view asks for it. sort reorders the vector by DeletedItemOrder and moves every
 * persistent index along with its row. RowOf finds an item's row from its node and volume IDs.
 */
#include "DeletedItemModel.h"

#include "DeletedItemOrder.h"
#include "DeletedItemTexts.h"

#include <QColor>

#include <algorithm>
#include <numeric>

namespace mainwindow {

void DeletedItemModel::SetItems(std::vector<std::shared_ptr<model::DeletedItem>> items) {
    // Between the reset calls, views drop every index and selection they hold, then ask for all
    // rows again.
    beginResetModel();
    myItems = std::move(items);
    endResetModel();
}

int DeletedItemModel::RowOf(int32_t nodeID, int32_t volumeID) const {
    // A linear scan, so the cost grows with the number of rows; the first match wins when two
    // items share both IDs.
    for (size_t row = 0; row < myItems.size(); ++row)
        if (myItems[row]->NodeID() == nodeID && myItems[row]->Location()->VolumeID() == volumeID) return int(row);
    return -1;
}

int DeletedItemModel::rowCount(const QModelIndex &parent) const {
    // A table has no child rows: any valid parent gets 0.
    return parent.isValid() ? 0 : int(myItems.size());
}

int DeletedItemModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant DeletedItemModel::data(const QModelIndex &index, int role) const {
    // Rows past the end, for example those asked for by an index made before a reset, yield an
    // empty variant.
    if (!index.isValid() || size_t(index.row()) >= myItems.size()) return {};
    model::DeletedItem &item = *myItems[size_t(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case DeletedItemOrder::kName: return item.DisplayName();
        case DeletedItemOrder::kVolume: return item.Location()->Name();
        case DeletedItemOrder::kSize: return FormatBytes(item.Size());
        case DeletedItemOrder::kDateDeleted: return item.DateDeleted();
        }
        break;
    case Qt::DecorationRole:
        // Made on first use and kept by the item and its location.
        if (column == DeletedItemOrder::kName) return item.Icon();
        if (column == DeletedItemOrder::kVolume) return item.Location()->Icon();
        break;
    case Qt::BackgroundRole:
        // Stripes rows 0, 2, 4 and so on, counted from the top; odd rows keep the view's own
        // background.
        if (index.row() % 2 == 0) return QColor(237, 243, 254);
        break;
    // A raw pointer: the model's shared pointer keeps the item alive only while it is among the
    // model's rows.
    case kItemRole: return QVariant::fromValue(static_cast<void *>(&item));
    }
    return {};
}

QVariant DeletedItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char *const kHeadings[kColumnCount] = {"Name", "Volume", "Size", "Date Deleted"};
    // Vertical headings and roles other than display fall through to an empty variant.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount) return {};
    return QString(kHeadings[section]);
}

void DeletedItemModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= kColumnCount) return;
    // The signal must go out before the vector changes, so that views can record their persistent
    // indexes against the old rows.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const DeletedItemOrder itemOrder(myItems, column);
    const int direction = order == Qt::AscendingOrder ? 1 : -1;
    std::vector<int> rows(myItems.size());
    std::iota(rows.begin(), rows.end(), 0);
    // Sorts row numbers rather than the items, so that each item's old row is still known when the
    // persistent indexes are mapped.
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        return itemOrder.Compare(*myItems[size_t(a)], *myItems[size_t(b)]) * direction < 0;
    });
    std::vector<std::shared_ptr<model::DeletedItem>> sorted;
    sorted.reserve(rows.size());
    // Old row to new row: sorted rows [2,0,1] give newRow[2]=0, newRow[0]=1 and newRow[1]=2.
    std::vector<int> newRow(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        sorted.push_back(myItems[size_t(rows[i])]);
        newRow[size_t(rows[i])] = int(i);
    }
    myItems = std::move(sorted);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    // Each persistent index keeps its column and moves to its item's new row, so the selection and
    // current item follow their items.
    for (const QModelIndex &index : before) after.append(this->index(newRow[size_t(index.row())], index.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace mainwindow
