// The list box the window's lists are made of: even rows shaded whatever the order, columns
// fitted to their widths, and the events by which the window takes over painting, sorting and
// keys.
#include "Listbox.h"

#include <QtTestApplication.h>

#include <QApplication>
#include <QHeaderView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using mainwindow::Listbox;
using mainwindow::ListboxRow;

const QColor kEvenRow(237, 243, 254);

struct ListFixture {
    ListFixture() {
        list.resize(400, 200);
        list.SetHeadings({"Name", "Size"});
        list.SetColumnWidths("*, 100");
        for (const char *name : {"b", "c", "a"}) new ListboxRow(&list, QStringList{name, "1"});
        list.show();
        QTest::qWait(20);
    }
    // A row's colour when it is neither selected nor current (the focus makes the first row both).
    QColor RowColour(int row) {
        list.setCurrentIndex(QModelIndex());
        list.clearSelection();
        const QRect cell = list.visualItemRect(list.topLevelItem(row));
        return list.viewport()->grab().toImage().pixelColor(cell.right() - 3, cell.center().y());
    }
    QStringList Names() const {
        QStringList names;
        for (int row = 0; row < list.topLevelItemCount(); ++row) names << list.topLevelItem(row)->text(0);
        return names;
    }
    QApplication &application = testsupport::QtTestApplication();
    Listbox list;
};

TEST(Listbox, EvenRowsAreShadedAndColumnsTakeTheirWidths) {
    ListFixture f;
    EXPECT_EQ(f.RowColour(0), kEvenRow);
    EXPECT_NE(f.RowColour(1), kEvenRow);
    EXPECT_EQ(f.RowColour(2), kEvenRow);
    EXPECT_EQ(f.list.columnWidth(1), 100);
    EXPECT_EQ(f.list.columnWidth(0), f.list.viewport()->width() - 100) << "the star takes the rest";
    EXPECT_EQ(f.list.DefaultRowHeight(), 22);
    EXPECT_EQ(f.list.visualItemRect(f.list.topLevelItem(0)).height(), 22);

    // A receiver that paints the background itself takes the shading over.
    QObject::connect(&f.list, &Listbox::CellBackgroundPaint, [](QPainter *g, int32_t, int32_t, bool *handled) {
        g->fillRect(QRect(0, 0, 1000, 100), Qt::red);
        *handled = true;
    });
    EXPECT_EQ(f.RowColour(0), QColor(Qt::red));
    EXPECT_EQ(f.RowColour(1), QColor(Qt::red));
}

TEST(Listbox, AHeadingClickSortsByItsColumnUnlessTheWindowTakesItOver) {
    ListFixture f;
    f.list.SetHeadingIndex(0);
    f.list.SetColumnSortDirection(0, 1);
    f.list.Sort();
    EXPECT_EQ(f.Names(), QStringList({"a", "b", "c"}));
    // Clicking the sorted column turns its direction.
    const auto click = [&](int column) {
        QHeaderView *header = f.list.header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    click(0);
    EXPECT_EQ(f.list.ColumnSortDirection(0), -1);
    EXPECT_EQ(f.Names(), QStringList({"c", "b", "a"}));

    // The window's order, by row numbers as they stand before the sort.
    QObject::connect(&f.list, &Listbox::CompareRows,
                     [&](int32_t row1, int32_t row2, int32_t, int32_t *result, bool *handled) {
                         // "b" first, then the others by name.
                         const QString a = f.list.topLevelItem(row1)->text(0), b = f.list.topLevelItem(row2)->text(0);
                         *result = a == b ? 0 : a == "b" ? -1 : b == "b" ? 1 : a < b ? -1 : 1;
                         *handled = true;
                     });
    f.list.SetColumnSortDirection(0, 1);
    f.list.Sort();
    EXPECT_EQ(f.Names(), QStringList({"b", "a", "c"}));

    // A handled SortColumn keeps the list as it is.
    int asked = -1;
    QObject::connect(&f.list, &Listbox::SortColumn, [&](int32_t column, bool *handled) {
        asked = column;
        *handled = true;
    });
    click(1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.list.HeadingIndex(), 0);
    EXPECT_EQ(f.Names(), QStringList({"b", "a", "c"}));
}

TEST(Listbox, KeysGoToTheWindowFirst) {
    ListFixture f;
    f.list.setCurrentItem(f.list.topLevelItem(0));
    QString seen;
    QObject::connect(&f.list, &Listbox::KeyDown, [&](const QString &key, bool *handled) {
        seen += key;
        *handled = key == "\r";
    });
    QTest::keyClick(&f.list, Qt::Key_Return);
    QTest::keyClick(&f.list, Qt::Key_Down);  // no text: the list moves on its own
    EXPECT_EQ(seen, "\r");
    EXPECT_EQ(f.list.currentItem(), f.list.topLevelItem(1));
}

}  // namespace
