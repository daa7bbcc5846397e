// The list box of the main window's two lists: rows of text cells under headings, one or
// several rows selected, sorted by a heading's column. Its events reach the window as
// signals; an event with a result takes a pointer to it, which stays false (not handled)
// unless a receiver sets it. Without a receiver the list paints every even row (the first
// row is 0) RGB(237, 243, 254), whatever the sort.
#pragma once

#include <QPainter>
#include <QString>
#include <QTreeWidget>

#include <cstdint>


namespace mainwindow {

class Listbox : public QTreeWidget {
    Q_OBJECT

public:
    explicit Listbox(QWidget *parent = nullptr);

    // The headings, one per column; their count is the column count.
    void SetHeadings(const QStringList &headings);
    // Widths as "*, 115": a number is fixed, "*" takes what the fixed columns leave.
    void SetColumnWidths(const QString &widths);
    QString ColumnWidths() const { return myColumnWidths; }
    // The sorted column; -1 for none.
    int32_t HeadingIndex() const { return myHeadingIndex; }
    void SetHeadingIndex(int32_t column);
    // A column's sort direction: 1 ascending, -1 descending.
    int32_t ColumnSortDirection(int32_t column) const;
    void SetColumnSortDirection(int32_t column, int32_t direction);
    // Sorts the rows by the sorted column in its direction.
    void Sort();
    int32_t ListCount() const { return topLevelItemCount(); }
    int32_t DefaultRowHeight() const { return myRowHeight; }
    void SetDefaultRowHeight(int32_t height) { myRowHeight = height; }

signals:
    // Once, when the list is first polished.
    void Open();
    void Change();
    void DoubleClick();
    void KeyDown(const QString &key, bool *handled);
    // A heading was clicked; handled keeps the list from sorting by it.
    void SortColumn(int32_t column, bool *handled);
    // Row 1 against row 2 in a column: *result -1, 0 or 1 when handled.
    void CompareRows(int32_t row1, int32_t row2, int32_t column, int32_t *result, bool *handled);
    // The painter's origin is the cell's top left; x and y are where the text would start.
    void CellBackgroundPaint(QPainter *g, int32_t row, int32_t column, bool *handled);
    void CellTextPaint(QPainter *g, int32_t row, int32_t column, int32_t x, int32_t y, bool *handled);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class ListboxRow;
    friend class ListboxDelegate;
    void HeadingClicked(int column);
    void FitColumns();

    QString myColumnWidths;
    int32_t myHeadingIndex = -1;
    int32_t myRowHeight = 22;
    std::vector<int32_t> myDirections;
    bool myOpened = false;
};

// A row whose order is asked of the list's CompareRows first.
class ListboxRow : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override;
};

}  // namespace mainwindow
