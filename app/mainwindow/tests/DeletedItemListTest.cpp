// The Recover page's list apart from its window: the size and count texts, and the order of
// each column both ways, a strict order whatever order the items come in.
#include "DeletedItemOrder.h"
#include "DeletedItemRow.h"
#include "DeletedItemTexts.h"
#include "StayedItems.h"

#include "DeletedEntries.h"
#include "QtTestApplication.h"
#include "TestSupport.h"

#include <QLocale>
#include <QMessageBox>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace testsupport;
using namespace mainwindow;
using deletedentries::Entry;

namespace {

using Items = std::vector<std::shared_ptr<model::DeletedItem>>;

class DeletedItemListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QtTestApplication();
        QLocale::setDefault(QLocale::c());
    }

    // A valid item as the search finds it, in the location folder `where`.
    std::shared_ptr<model::DeletedItem> Make(const Entry &entry, const std::string &where = "home") {
        auto &location = myLocations[where];
        if (!location) {
            MakeDirs(myDir / where);
            location = std::make_shared<model::SearchLocation>(std::make_shared<framework::FileItem>(myDir / where));
        }
        const std::string folder = deletedentries::WriteEntry(myDir / (where + "/Deleted"), entry);
        auto item = std::make_shared<model::DeletedItem>(location, std::make_shared<framework::FileItem>(folder));
        EXPECT_TRUE(item->IsValid()) << entry.name;
        return item;
    }

    // The names of the items sorted by the column, ascending or (-1) descending, as the list
    // sorts them; a stable sort by the comparison must give the same.
    static std::string Sorted(Items items, int column, int direction = 1) {
        Items compared = items;
        const DeletedItemOrder order(compared, column);
        std::stable_sort(compared.begin(), compared.end(),
                         [&](const auto &a, const auto &b) { return order.Compare(*a, *b) * direction < 0; });
        DeletedItemOrder::Sort(items, column, direction);
        EXPECT_EQ(items, compared) << "column " << column << ", direction " << direction;
        std::string names;
        for (const auto &item : items) names += (names.empty() ? "" : " ") + item->Name().toStdString();
        return names;
    }

    TempDir myDir;
    std::map<std::string, std::shared_ptr<model::SearchLocation>> myLocations;
};

TEST(DeletedItemTexts, SizesCountsAndSelections) {
    QLocale::setDefault(QLocale::c());
    const std::pair<double, const char *> sizes[] = {
        {0, "0 bytes"},          {1, "1 bytes"},         {1023, "1,023 bytes"},       {1024, "1 KB"},
        {1048575, "1024 KB"},    {1048576, "1.0 MB"},    {1572864, "1.5 MB"},         {1073741823, "1024.0 MB"},
        {1073741824, "1.0 GB"},  {5368709120, "5.0 GB"},
    };
    for (const auto &[bytes, text] : sizes) EXPECT_EQ(FormatBytes(bytes).toStdString(), text) << bytes;
    const std::pair<int64_t, const char *> counts[] = {
        {0, "No items found"}, {1, "1 item found"}, {2, "2 items found"}, {1234, "1,234 items found"}};
    for (const auto &[count, text] : counts) EXPECT_EQ(ItemCountText(count).toStdString(), text);
    EXPECT_EQ(SelectedCountText(2).toStdString(), "2 items selected.");
    EXPECT_EQ(SelectedCountText(1234).toStdString(), "1234 items selected.");
}

// A name shows whole on one line: what would end, break or turn the line shows as its C escape,
// and a backslash as "\\", so that no two names show alike.
TEST(DeletedItemTexts, NamesShowOnOneLine) {
    const std::pair<QString, QString> names[] = {
        {"plain.txt", "plain.txt"},
        {"back\\slash", "back\\\\slash"},
        {"two\nlines", "two\\nlines"},
        {"not two\\nlines", "not two\\\\nlines"},  // reads back apart from the line above
        {"\\x01 \x01", "\\\\x01 \\x01"},
        {"a\tb\rc\x01\x1f\x07\x08\x0b\x0c", "a\\tb\\rc\\x01\\x1F\\a\\b\\v\\f"},
        {"del\x7f", "del\\x7F"},
        {QString::fromUtf8("next\u0085line"), "next\\x85line"},
        {QString::fromUtf8("a\u2028b\u2029c"), "a\\u2028b\\u2029c"},
        {QString::fromUtf8("invoice\u202Etxt.exe"), "invoice\\u202Etxt.exe"},
        {QString::fromUtf8("\u2066x\u2069\u200F"), "\\u2066x\\u2069\\u200F"},
        {QString::fromUtf8("caf\uFFFD \u00e9 \u05e9\u05dc\u05d5\u05dd \U0001F600"),
         QString::fromUtf8("caf\uFFFD \u00e9 \u05e9\u05dc\u05d5\u05dd \U0001F600")},  // letters of any script stay
    };
    for (const auto &[name, shown] : names) EXPECT_EQ(OneLineName(name), shown) << name.toStdString();
}

// The message after a run names what stayed as written, whatever a name holds, and counts
// what it has no room for.
TEST(StayedItems, TheMessageShowsNamesAsTheyAreAndCountsTheRest) {
    QtTestApplication();
    QWidget window;
    QStringList lines;
    lines << StayedLine("<b>bold</b> & co", StayedReason(-54));
    for (int i = 1; i < 12; ++i) lines << StayedLine(QString("item %1").arg(i), StayedReason(-34));
    ShowStayedItems(&window, lines);
    auto *message = window.findChild<QMessageBox *>("StayedItemsMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "12 items could not be sent back to the Trash.");
    QTextDocument shown;
    shown.setHtml(message->informativeText());
    const QString text = shown.toPlainText();
    EXPECT_TRUE(text.contains(QString::fromUtf8("\u201C<b>bold</b> & co\u201D: you are not allowed to move it.")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("\u201Citem 9\u201D: its volume is full.")));
    EXPECT_FALSE(text.contains("item 10"));
    EXPECT_TRUE(text.contains("and 2 more.")) << text.toStdString();
    EXPECT_EQ(message->windowModality(), Qt::WindowModal);
}

TEST_F(DeletedItemListTest, EachColumnSortsBothWays) {
    const double t = deletedentries::Now() - 3600;
    const Items items = {
        Make({.name = "beta", .size = 10, .timestamp = t + 100}, "vol-b"),
        Make({.name = "Alpha", .size = 3000, .timestamp = t + 300}, "vol-a"),
        Make({.name = "gamma", .size = 2, .timestamp = t + 200}, "vol-c"),
    };
    const struct {
        int column;
        const char *ascending, *descending;
    } cases[] = {
        {DeletedItemOrder::kName, "Alpha beta gamma", "gamma beta Alpha"},  // the record's name, case aside
        {DeletedItemOrder::kVolume, "Alpha beta gamma", "gamma beta Alpha"},  // the location's path
        {DeletedItemOrder::kSize, "gamma beta Alpha", "Alpha beta gamma"},
        {DeletedItemOrder::kDateDeleted, "beta gamma Alpha", "Alpha gamma beta"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Sorted(items, c.column), c.ascending) << c.column;
        EXPECT_EQ(Sorted(items, c.column, -1), c.descending) << c.column;
    }
}

// One deletion of several items stamps them a little apart: neighbours less than 2 seconds
// apart form one group in name order, whatever order the items came in.
TEST_F(DeletedItemListTest, DatesLessThanTwoSecondsApartGoByName) {
    const double t = deletedentries::Now() - 3600;
    const struct {
        std::vector<std::pair<const char *, double>> items;  // name, seconds after t
        const char *ascending;
    } cases[] = {
        {{{"b", 0}, {"a", 1.5}}, "a b"},                 // 1.5 seconds: by name
        {{{"b", 0}, {"a", 2.0}}, "b a"},                 // 2.0 seconds: by time
        {{{"c", 0}, {"b", 1.5}, {"a", 3.0}}, "a b c"},   // a chain: one group
        {{{"c", 0}, {"b", 1.5}, {"a", 3.5}}, "b c a"},   // two groups
        {{{"x", 10}, {"y", 0}, {"x", 11}}, "y x x"},
    };
    for (const auto &c : cases) {
        Items items;
        for (const auto &[name, seconds] : c.items) items.push_back(Make({.name = name, .timestamp = t + seconds}));
        std::sort(items.begin(), items.end());
        do {
            EXPECT_EQ(Sorted(items, DeletedItemOrder::kDateDeleted), c.ascending)
                << "from " << items.front()->Name().toStdString();
        } while (std::next_permutation(items.begin(), items.end()));
    }
}

TEST_F(DeletedItemListTest, ASizeThatIsNoNumberComesFirst) {
    const double t = deletedentries::Now();
    Items items = {Make({.name = "big", .size = 5, .timestamp = t}), Make({.name = "odd", .timestamp = t}),
                   Make({.name = "small", .size = 1, .timestamp = t}), Make({.name = "odd2", .timestamp = t})};
    const std::pair<int, const char *> odd[] = {{1, "<real>nan</real>"}, {3, "<string>many</string>"}};
    for (const auto &[row, oddSize] : odd) {
        // A record whose size is no number reads as size 0.
        const auto &folder = items[size_t(row)]->Folder();
        const std::string record = folder->NativePath() + "/" + folder->Name().toStdString() + ".plist";
        std::string text = ReadFile(record);
        const size_t size = text.find("<key>size</key>");
        ASSERT_NE(size, std::string::npos) << text;
        const size_t value = text.find("<real>", size), end = text.find("</real>", size) + 7;
        text.replace(value, end - value, oddSize);
        WriteFile(record, text);
        items[size_t(row)] = std::make_shared<model::DeletedItem>(items[size_t(row)]->Location(), folder);
        ASSERT_EQ(items[size_t(row)]->Size(), 0) << text;
    }
    EXPECT_EQ(Sorted(items, DeletedItemOrder::kSize), "odd odd2 small big");
    EXPECT_EQ(Sorted(items, DeletedItemOrder::kSize, -1), "big small odd odd2");
}

// Many items whose keys often tie (names apart only in case, shared sizes, dates in chains
// and shared) sort as the comparison orders them, from any order they come in.
TEST_F(DeletedItemListTest, TheListsSortAgreesWithTheComparisonOnManyItems) {
    const double t = deletedentries::Now() - 86400;
    Items items;
    for (int i = 0; i < 300; ++i)
        items.push_back(Make({.name = (i % 2 ? "Name " : "name ") + std::to_string(i % 40), .size = double(i % 9),
                              .timestamp = t + double(i % 50) * 1.5 + (i % 4) * 600},
                             "vol-" + std::to_string(i % 3)));
    for (int round = 0; round < 3; ++round) {
        std::rotate(items.begin(), items.begin() + 97, items.end());
        for (const int column : {0, 1, 2, 3})
            for (const int direction : {1, -1}) Sorted(items, column, direction);
    }
}

}  // namespace

// The date texts of one list are told against the one moment it was filled, whenever a row is
// painted and after any sort: across midnight no two rows disagree on which day is today. The
// list here is filled at 00:01 three days from now, a day the clock has not reached.
TEST_F(DeletedItemListTest, DatesAreToldAgainstTheMomentTheListWasFilled) {
    constexpr double kDay = 86400, kFrom1904To2001 = 3061152000.0;
    framework::Date filled;
    const double midnight = std::floor(filled.TotalSeconds() / kDay) * kDay + 3 * kDay;  // local
    filled.SetTotalSeconds(midnight + 60);
    // Local seconds since 1904 to the record's seconds since 2001 GMT.
    const auto stamp = [&](double local) { return local - filled.GMTOffset() * 3600 - kFrom1904To2001; };
    const struct {
        const char *name;
        double local;
        const char *day;  // the text's start; empty for a date
    } cases[] = {
        {"just after midnight", midnight + 30, "Today, "},
        {"just before midnight", midnight - 300, "Yesterday, "},
        {"the day before", midnight - kDay - 300, ""},
    };
    std::vector<std::unique_ptr<DeletedItemRow>> rows;
    for (const auto &c : cases)
        rows.push_back(std::make_unique<DeletedItemRow>(Make({.name = c.name, .timestamp = stamp(c.local)}), filled));
    const auto text = [](const DeletedItemRow &row) {
        return row.data(DeletedItemOrder::kDateDeleted, Qt::DisplayRole).toString().toStdString();
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string shown = text(*rows[i]);
        EXPECT_EQ(shown, rows[i]->Item()->DateDeleted(filled).toStdString());
        if (*cases[i].day) EXPECT_TRUE(shown.starts_with(cases[i].day)) << shown;
        else EXPECT_FALSE(shown.starts_with("Today") || shown.starts_with("Yesterday")) << shown;
    }
    // A sort gives the rows other items; each item's text stays what it was.
    const std::string first = text(*rows[0]), last = text(*rows[2]);
    auto item0 = rows[0]->Item();
    rows[0]->SetItem(rows[2]->Item());
    rows[2]->SetItem(item0);
    EXPECT_EQ(text(*rows[0]), last);
    EXPECT_EQ(text(*rows[2]), first);
}
