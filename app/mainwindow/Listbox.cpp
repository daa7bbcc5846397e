/*
 * Extends QTreeWidget into a flat, striped, sortable list whose painting, comparing, sorting and
 * key handling can be taken over through signals. For each cell the delegate first offers the
 * background and then the text to CellBackgroundPaint and CellTextPaint, falling back to its own
 * stripe and Qt's default paint. A header click flips or moves the sort column and offers the sort
 * to SortColumn before sortItems runs, and ListboxRow in turn offers each comparison to
 * CompareRows. Column widths come from a comma-separated string and are fitted again whenever the
 * list is resized.
 */
#include "Listbox.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <utility>

namespace mainwindow {

namespace {

const QColor kEvenRow(237, 243, 254);

}  // namespace

class ListboxDelegate : public QStyledItemDelegate {
public:
    explicit ListboxDelegate(Listbox *list) : QStyledItemDelegate(list), myList(list) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const int32_t row = index.row(), column = index.column();
        painter->save();
        // Handlers draw in cell coordinates, with (0,0) at the cell's top left and clipped to the
        // cell.
        painter->translate(option.rect.topLeft());
        painter->setClipRect(QRect(QPoint(0, 0), option.rect.size()));
        bool handled = false;
        emit myList->CellBackgroundPaint(painter, row, column, &handled);
        // The stripe is painted only when no handler drew the background and the row is not
        // selected.
        if (!handled && row % 2 == 0 && !(option.state & QStyle::State_Selected))
            painter->fillRect(QRect(QPoint(0, 0), option.rect.size()), kEvenRow);
        // A cell that its handler draws is selected as the others are, its text in the colour
        // that shows on the selection.
        const bool selected = option.state & QStyle::State_Selected;
        if (selected) {
            QStyleOptionViewItem panel = option;
            initStyleOption(&panel, index);
            panel.rect = QRect(QPoint(0, 0), option.rect.size());
            myList->style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, myList);
        }
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        handled = false;
        // The text baseline that centres a line vertically: a height of 20, an ascent of 12 and a
        // descent of 4 give y = (20 + 12 - 4) / 2 = 14.
        const int32_t x = 4, y = (option.rect.height() + option.fontMetrics.ascent() - option.fontMetrics.descent()) / 2;
        emit myList->CellTextPaint(painter, row, column, x, y, &handled);
        // Restored before the default paint, which expects the view's own coordinates and clip.
        painter->restore();
        if (!handled) QStyledItemDelegate::paint(painter, option, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        // Every row takes the list's height, which matches the uniform row heights set in the
        // constructor.
        return {QStyledItemDelegate::sizeHint(option, index).width(), myList->DefaultRowHeight()};
    }

private:
    Listbox *myList;
};

Listbox::Listbox(QWidget *parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setItemDelegate(new ListboxDelegate(this));
    header()->setSectionsMovable(false);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    connect(header(), &QHeaderView::sectionClicked, this, &Listbox::HeadingClicked);
    connect(this, &QTreeWidget::itemSelectionChanged, this, &Listbox::Change);
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this] { emit DoubleClick(); });
}

void Listbox::SetHeadings(const QStringList &headings) {
    setColumnCount(int(headings.size()));
    setHeaderLabels(headings);
    // New headings start with every column ascending.
    myDirections.assign(headings.size(), 1);
    FitColumns();
}

void Listbox::SetColumnWidths(const QString &widths) {
    myColumnWidths = widths;
    FitColumns();
}

void Listbox::SetHeadingIndex(int32_t column) {
    myHeadingIndex = column;
    // A column of -1 hides the sort indicator.
    header()->setSortIndicatorShown(column >= 0);
    if (column >= 0) header()->setSortIndicator(column, ColumnSortDirection(column) < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

int32_t Listbox::ColumnSortDirection(int32_t column) const {
    return column >= 0 && column < int32_t(myDirections.size()) ? myDirections[column] : 1;
}

void Listbox::SetColumnSortDirection(int32_t column, int32_t direction) {
    if (column < 0 || column >= int32_t(myDirections.size())) return;
    // Any direction is stored as -1 or 1; a column outside the headings is ignored.
    myDirections[column] = direction < 0 ? -1 : 1;
    if (column == myHeadingIndex) SetHeadingIndex(column);
}

void Listbox::Sort() {
    // Does nothing until a valid sort column is set.
    if (myHeadingIndex < 0 || myHeadingIndex >= columnCount()) return;
    sortItems(myHeadingIndex, ColumnSortDirection(myHeadingIndex) < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void Listbox::HeadingClicked(int column) {
    // A click on the sorted column turns its direction; on another column sorts by that one.
    if (column == myHeadingIndex) SetColumnSortDirection(column, -ColumnSortDirection(column));
    bool handled = false;
    emit SortColumn(column, &handled);
    // Puts the indicator back to the list's own column and direction, whatever the header showed
    // after the click.
    SetHeadingIndex(myHeadingIndex);
    // A handler that sorted the list by itself has done the work, so the default sort is skipped.
    if (handled) return;
    SetHeadingIndex(column);
    // A newly chosen column sorts in the direction it last had, which starts as ascending.
    Sort();
}

bool Listbox::event(QEvent *event) {
    // Polish arrives before the first show; std::exchange makes Open fire only once.
    if (event->type() == QEvent::Polish && !std::exchange(myOpened, true)) emit Open();
    return QTreeWidget::event(event);
}

void Listbox::keyPressEvent(QKeyEvent *event) {
    bool handled = false;
    // Only keys that produce text are offered; arrows and other keys without text go straight to
    // the tree.
    if (!event->text().isEmpty()) emit KeyDown(event->text(), &handled);
    if (!handled) QTreeWidget::keyPressEvent(event);
}

void Listbox::resizeEvent(QResizeEvent *event) {
    QTreeWidget::resizeEvent(event);
    FitColumns();
}

void Listbox::FitColumns() {
    // Numbers are fixed widths, and every other entry shares what is left. With "120,*,*,80" and a
    // viewport 600 wide, the fixed total is 200, so each of the two shares gets 200.
    const QStringList parts = myColumnWidths.split(',', Qt::SkipEmptyParts);
    int fixed = 0, stars = 0;
    for (const QString &part : parts) {
        bool number = false;
        const int width = part.trimmed().toInt(&number);
        number ? fixed += width : ++stars;
    }
    // The leftover width is clamped at 0 when the fixed widths exceed the viewport.
    const int rest = stars ? std::max(0, viewport()->width() - fixed) / stars : 0;
    for (int column = 0; column < int(parts.size()) && column < columnCount(); ++column) {
        bool number = false;
        const int width = parts[column].trimmed().toInt(&number);
        // Columns beyond the listed widths keep their current width.
        setColumnWidth(column, number ? width : rest);
    }
}

bool ListboxRow::operator<(const QTreeWidgetItem &other) const {
    auto *list = static_cast<Listbox *>(treeWidget());
    // sortColumn is the column the last sortItems call used.
    const int column = list ? list->sortColumn() : 0;
    if (list) {
        int32_t result = 0;
        bool handled = false;
        // The handler receives both rows' top-level indexes; const_cast is needed only because
        // indexOfTopLevelItem takes a non-const pointer.
        emit list->CompareRows(list->indexOfTopLevelItem(const_cast<ListboxRow *>(this)),
                               list->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(&other)), column, &result, &handled);
        if (handled) return result < 0;
    }
    // Without a list, or with no handler, rows compare by QTreeWidgetItem's own text order.
    return QTreeWidgetItem::operator<(other);
}

}  // namespace mainwindow
