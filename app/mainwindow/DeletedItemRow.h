// A row of the Recover page's list: it holds its deleted item and makes each cell's text
// when the cell is first asked for it (painted, mostly), and its icon when it is first
// painted, so that a list of many items costs one small object per item, and rows nobody
// sees never format a date or make an icon. A sort gives rows other items in place.
#pragma once

#include "Listbox.h"

#include <model/DeletedItem.h>

#include <Date.h>

#include <QIcon>

#include <memory>

namespace mainwindow {

class DeletedItemRow : public ListboxRow {
public:
    // `filled` is the moment the list was filled: every row tells its date against it, so
    // that no two rows, and no sort, disagree on which day is today.
    DeletedItemRow(std::shared_ptr<model::DeletedItem> item, const framework::Date &filled);

    const std::shared_ptr<model::DeletedItem> &Item() const { return myItem; }
    // The row shows this item from now on.
    void SetItem(std::shared_ptr<model::DeletedItem> item);
    // Makes the row's icon when it has none; the paint of its first cell asks for it.
    void MakeIcon();
    // The item of a row of the Recover page's list, whose rows are all of this kind; nil for none.
    static std::shared_ptr<model::DeletedItem> ItemOf(const QTreeWidgetItem *row);

    // The texts: the name on one line, the volume's name, the size and the date deleted; the
    // icon before the name once made.
    QVariant data(int column, int role) const override;

private:
    std::shared_ptr<model::DeletedItem> myItem;
    framework::Date myFilled;
    mutable QString myDate;  // made on first use: formatting dates is the dearest of the texts
    QIcon myIcon;
};

}  // namespace mainwindow
