// The rows of the Recover page's list: one deleted item per row, in four columns (Name, Volume,
// Size, Date Deleted), with the item in each row's data. Texts and icons are made when the view
// asks for them, which it does for the rows it shows: a list of many items never makes the
// icons of rows that nobody sees.
#pragma once

#include <model/DeletedItem.h>

#include <QAbstractTableModel>

#include <memory>
#include <vector>

namespace mainwindow {

class DeletedItemModel : public QAbstractTableModel {
public:
    static constexpr int kColumnCount = 4;
    static constexpr int kItemRole = Qt::UserRole;  // the row's DeletedItem (a raw pointer)

    using QAbstractTableModel::QAbstractTableModel;

    // Replaces every row, in the items' order.
    void SetItems(std::vector<std::shared_ptr<model::DeletedItem>> items);
    const std::vector<std::shared_ptr<model::DeletedItem>> &Items() const { return myItems; }
    const std::shared_ptr<model::DeletedItem> &Item(int row) const { return myItems.at(size_t(row)); }
    // The row of the item with that node ID found on that volume; -1 when there is none.
    int RowOf(int32_t nodeID, int32_t volumeID) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Stable, by DeletedItemOrder; the selection follows its rows.
    void sort(int column, Qt::SortOrder order) override;

private:
    std::vector<std::shared_ptr<model::DeletedItem>> myItems;
};

}  // namespace mainwindow
