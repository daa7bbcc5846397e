/*
 * Wraps one shared deleted item as a list row. The date text is formatted lazily against the
 * moment the list was filled and then cached. The icon is built by MakeIcon and shown by data once
 * it exists, and SetItem swaps in another item and drops both caches.
 */
#include "DeletedItemRow.h"

#include "DeletedItemOrder.h"
#include "DeletedItemTexts.h"

#include <QPixmap>

namespace mainwindow {

DeletedItemRow::DeletedItemRow(std::shared_ptr<model::DeletedItem> item, const framework::Date &filled)
    : myItem(std::move(item)), myFilled(filled) {}

std::shared_ptr<model::DeletedItem> DeletedItemRow::ItemOf(const QTreeWidgetItem *row) {
    // Assumes every row of the list is a DeletedItemRow; a null row yields a null item.
    return row ? static_cast<const DeletedItemRow *>(row)->myItem : nullptr;
}

void DeletedItemRow::SetItem(std::shared_ptr<model::DeletedItem> item) {
    myItem = std::move(item);
    myDate = QString();
    // Clears the caches so that the new item's own date and icon are made when they are next asked
    // for.
    myIcon = QIcon();
}

void DeletedItemRow::MakeIcon() {
    if (!myIcon.isNull()) return;
    // An item with no image leaves the icon null, so a later call tries again.
    if (const QImage icon = myItem->Icon(); !icon.isNull()) myIcon = QIcon(QPixmap::fromImage(icon));
}

QVariant DeletedItemRow::data(int column, int role) const {
    if (role == Qt::DecorationRole && column == DeletedItemOrder::kName && !myIcon.isNull()) return myIcon;
    // Roles other than display go to the base row, except the name's icon once it has been made.
    if (role != Qt::DisplayRole) return ListboxRow::data(column, role);
    switch (column) {
    case DeletedItemOrder::kName: return OneLineName(myItem->DisplayName());
    case DeletedItemOrder::kVolume: return myItem->Location()->Name();
    case DeletedItemOrder::kSize: return FormatBytes(myItem->Size());
    case DeletedItemOrder::kDateDeleted:
        if (myDate.isNull()) myDate = myItem->DateDeleted(myFilled);
        return myDate;
    default: return {};
    }
}

}  // namespace mainwindow
