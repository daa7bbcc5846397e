// The volume settings sheet on Qt's offscreen platform: stored values shown as menu rows,
// Save, Cancel and the keys, the warning, and turning a volume's protection off. A folder
// stands for a volume's root: the settings need nothing more of a volume.
#include "UninstallSheet.h"
#include "VolumeSheet.h"

#include "SheetTestSupport.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>

using namespace testsupport;
using mainwindow::MenuRow;
using mainwindow::VolumeSheet;

namespace {

// Sizes are bytes and times are seconds, the units the settings file stores: kGB is 2^30 bytes and
// kDay is 24 × 3600 seconds.
constexpr double kGB = 1073741824, kDay = 86400;

// The volume's settings file and items folder are both named after the real user ID, written as
// decimal text.
std::string Uid() { return std::to_string(getuid()); }

// Builds a property list with five keys: enabled, three reals and a version string. std::to_string
// prints six decimals, so 3 * kGB is written as 3221225472.000000.
std::string SettingsText(bool enabled, double size, double large, double small) {
    const auto real = [](double value) { return "<real>" + std::to_string(value) + "</real>"; };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>"
           "<key>enabled</key>" + std::string(enabled ? "<true/>" : "<false/>") +
           "<key>largesize</key>" + real(size) + "<key>largeseconds</key>" + real(large) +
           "<key>defaultseconds</key>" + real(small) + "<key>version</key><string>1.0.2</string></dict>\n</plist>\n";
}

// lstat does not follow a link. A path it cannot read gives 0. Tests compare the number before and
// after an action, so a file written anew in place of the old one shows as a change.
ino_t Inode(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// What the sheet showed once it opened.
struct Shown {
    // warning is true only when both the warning icon and its label are visible.
    bool checked = false, groupEnabled = false, labelEnabled = false, warning = false;
    QString caption, size, large, small;
};

// The braced list fills Shown in the order its fields are declared, so the two must keep the same
// order.
Shown Look(const VolumeSheet &sheet) {
    return {sheet.ProtectBox()->isChecked(), sheet.Box()->isEnabled(), sheet.TrashLabel()->isEnabled(),
            sheet.WarningIcon()->isVisible() && sheet.WarningLabel()->isVisible(), sheet.ProtectBox()->text(),
            sheet.SizeMenu()->currentText(), sheet.LargeMenu()->currentText(), sheet.SmallMenu()->currentText()};
}

// Each test gets its own HOME, a fresh folder standing for a volume's root, and a parent widget.
// The application is started once for the whole suite.
class VolumeSheetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sheettest::StartApplication(); }

    // The volume's shared folder. File and Items below are the current user's settings file and
    // items folder inside it.
    std::string Shared() const { return myVolume / ".Trovemark"; }
    std::string File() const { return Shared() + "/" + Uid() + ".plist"; }
    std::string Items() const { return Shared() + "/" + Uid(); }
    std::string HomeFile() const { return myHome.Home() + "/.TrovemarkSettings.plist"; }
    void WriteSettings(const std::string &text) const { WriteItem(File(), text); }
    // Writes one file two folders deep, so Items() exists as a folder with something in it.
    void MakeItems() const { WriteItem(Items() + "/Deleted/E/item", "x"); }

    // Each call makes a new object read from the volume folder. A second call therefore sees what
    // is on disk, not what an earlier object holds.
    std::shared_ptr<model::TrovemarkSettings> VolumeSettings() const {
        return std::make_shared<model::TrovemarkSettings>(std::make_shared<framework::FileItem>(myVolume.Path()));
    }

    // Displays the sheet, does the action once it shows, and answers Display's result.
    bool Display(VolumeSheet &sheet, const std::shared_ptr<model::TrovemarkSettings> &settings,
                 const std::function<void()> &action, const QString &name = "Volume") {
        // Look runs before the action, so shown records the sheet as it opened, before the action
        // changes any control.
        sheettest::WhenShown([&] {
            shown = Look(sheet);
            action();
        });
        return sheet.Display(name, settings);
    }
    // Makes a new sheet, parented to myWindow, for each call and hands it to the action. The sheet
    // goes away when Display returns.
    bool Display(const std::shared_ptr<model::TrovemarkSettings> &settings, const std::function<void(VolumeSheet &)> &action,
                 const QString &name = "Volume") {
        VolumeSheet sheet(&myWindow);
        return Display(sheet, settings, [&] { action(sheet); }, name);
    }

    TempHome myHome;
    TempDir myVolume{"trovemark-volume"};
    QWidget myWindow;
    Shown shown;
};

// RowFor picks the last row whose value is not above the stored value. Values below the first row,
// negative values and NaN all give row 0. Example: kGB - 1 is under the 1 GB row (4), and row 3 is
// a separator, so the answer is row 2 (500 MB). A 262143999-byte value is one byte short of the
// 250 MB row, so it gives row 0.
TEST(VolumeSheetMenus, AStoredValueShowsTheRowWithTheLargestValueNotAboveIt) {
    const struct {
        const std::vector<MenuRow> &rows;
        double value;
        int row;
    } cases[] = {
        {VolumeSheet::SizeRows(), 0, 0},
        {VolumeSheet::SizeRows(), 104857600 / 2, 0},
        {VolumeSheet::SizeRows(), 104857600, 0},
        {VolumeSheet::SizeRows(), 262143999, 0},
        {VolumeSheet::SizeRows(), 262144000, 1},
        {VolumeSheet::SizeRows(), 524288000, 2},
        {VolumeSheet::SizeRows(), kGB - 1, 2},  // never the separator
        {VolumeSheet::SizeRows(), kGB, 4},
        {VolumeSheet::SizeRows(), 3 * kGB, 5},
        {VolumeSheet::SizeRows(), 5 * kGB, 6},
        {VolumeSheet::SizeRows(), 10 * kGB, 6},
        {VolumeSheet::SizeRows(), -1, 0},
        {VolumeSheet::SizeRows(), NAN, 0},
        {VolumeSheet::LargeRows(), 0, 0},
        {VolumeSheet::LargeRows(), 599, 0},
        {VolumeSheet::LargeRows(), 600, 1},
        {VolumeSheet::LargeRows(), 1800, 2},
        {VolumeSheet::LargeRows(), 2700, 2},
        {VolumeSheet::SmallRows(), 0, 0},
        {VolumeSheet::SmallRows(), 21600, 1},
        {VolumeSheet::SmallRows(), 43200, 2},
        {VolumeSheet::SmallRows(), kDay - 1, 2},
        {VolumeSheet::SmallRows(), kDay, 4},
        {VolumeSheet::SmallRows(), 2 * kDay, 4},
        {VolumeSheet::SmallRows(), 604800, 5},
        {VolumeSheet::SmallRows(), 2592000, 6},
        {VolumeSheet::SmallRows(), 365 * kDay, 6},
    };
    // Streams the value on a failure so the case can be told apart from the others.
    for (const auto &c : cases) EXPECT_EQ(VolumeSheet::RowFor(c.rows, c.value), c.row) << c.value;
}

// An empty item is a separator row. The size and small menus have one at index 3, so their later
// rows start at 4, as RowFor's expected rows show. The large menu has none.
TEST_F(VolumeSheetTest, TheMenusHoldTheirRowsWithSeparators) {
    VolumeSheet sheet;
    const struct {
        QComboBox *menu;
        QStringList items;
    } cases[] = {
        {sheet.SizeMenu(), {"100 MB", "250 MB", "500 MB", "", "1 GB", "2 GB", "5 GB"}},
        {sheet.LargeMenu(), {"5 minutes", "10 minutes", "30 minutes"}},
        {sheet.SmallMenu(), {"an hour", "six hours", "twelve hours", "", "a day", "a week", "a month"}},
    };
    for (const auto &c : cases) {
        QStringList items;
        for (int row = 0; row < c.menu->count(); ++row) items << c.menu->itemText(row);
        EXPECT_EQ(items, c.items) << c.menu->objectName().toStdString();
    }
}

// An empty file string means no file is written. nullopt means a settings object not tied to a
// volume, filled through its setters. Example: 3 GB, 2700 s and two days show as 2 GB, 30 minutes
// and a day, each the largest row not above its value.
TEST_F(VolumeSheetTest, ShowsTheStoredSettings) {
    const struct {
        const char *what;
        std::optional<std::string> file;  // the volume's; none: the first-run home settings
        Shown shown;
    } cases[] = {
        {"no settings file", "", {false, false, false, false, "", "100 MB", "5 minutes", "an hour"}},
        {"first-run home settings", std::nullopt, {true, true, true, false, "", "1 GB", "30 minutes", "a day"}},
        {"between rows", SettingsText(true, 3 * kGB, 2700, 2 * kDay), {true, true, true, false, "", "2 GB", "30 minutes", "a day"}},
        {"above the top rows", SettingsText(true, 10 * kGB, 3600, 365 * kDay), {true, true, true, false, "", "5 GB", "30 minutes", "a month"}},
        {"below the first rows", SettingsText(false, 104857600 / 2, 1, 1), {false, false, false, false, "", "100 MB", "5 minutes", "an hour"}},
    };
    for (const auto &c : cases) {
        // Clears the previous case's file so that a case without one reads nothing.
        std::filesystem::remove_all(Shared());
        std::shared_ptr<model::TrovemarkSettings> settings;
        if (c.file) {
            if (!c.file->empty()) WriteSettings(*c.file);
            settings = VolumeSettings();
        } else {
            settings = std::make_shared<model::TrovemarkSettings>();
            settings->SetDefaultExpiration(kDay);
            settings->SetLargeExpiration(1800);
            settings->SetLargeSize(kGB);
            settings->SetEnabled(true);
        }
        // Cancel makes Display answer false. The warning must stay hidden in every case, because
        // nothing unchecks the box.
        EXPECT_FALSE(Display(settings, [](VolumeSheet &sheet) { sheet.CancelButton()->click(); })) << c.what;
        EXPECT_EQ(shown.checked, c.shown.checked) << c.what;
        EXPECT_EQ(shown.groupEnabled, c.shown.groupEnabled) << c.what;
        EXPECT_EQ(shown.labelEnabled, c.shown.labelEnabled) << c.what;
        EXPECT_FALSE(shown.warning) << c.what;
        EXPECT_EQ(shown.size, c.shown.size) << c.what;
        EXPECT_EQ(shown.large, c.shown.large) << c.what;
        EXPECT_EQ(shown.small, c.shown.small) << c.what;
    }
}

// The names include quotes, an ampersand, angle brackets, non-ASCII letters, an empty name and a
// slash. Each must appear verbatim inside the straight quotes.
TEST_F(VolumeSheetTest, TheCaptionEndsWithTheNameInStraightQuotes) {
    for (const QString name : {"Volume", "Grüße \"1\" & <2>", "", "/"}) {
        VolumeSheet sheet;
        sheettest::WhenShown([&] { sheet.CancelButton()->click(); });
        sheet.Display(name, VolumeSettings());
        EXPECT_EQ(sheet.ProtectBox()->text(), "Enable protection for \"" + name + "\"");
    }
}

// Save writes the values of the rows shown, not the stored ones. A stored 3 GB shows as 2 GB and
// saves 2 * kGB. A stored 50 MB, 0 s and 0 s show as the first rows and save 104857600, 300 and
// 3600.
TEST_F(VolumeSheetTest, SaveWritesTheFiveKeysOfTheShownRows) {
    const struct {
        std::string stored;
        double size, large, small;
    } cases[] = {
        {SettingsText(true, 3 * kGB, 2700, 2 * kDay), 2 * kGB, 1800, kDay},
        {SettingsText(true, 104857600 / 2, 0, 0), 104857600, 300, 3600},
    };
    for (const auto &c : cases) {
        WriteSettings(c.stored);
        const auto settings = VolumeSettings();
        EXPECT_TRUE(Display(settings, [](VolumeSheet &sheet) { sheet.SaveButton()->click(); }));
        // A new object, so these checks read the file Save wrote.
        const auto read = VolumeSettings();
        EXPECT_TRUE(read->Enabled());
        EXPECT_EQ(read->LargeSize(), c.size);
        EXPECT_EQ(read->LargeExpiration(), c.large);
        EXPECT_EQ(read->DefaultExpiration(), c.small);
        EXPECT_EQ(settings->LargeSize(), c.size) << "the row's own object holds them too";
        const std::string text = ReadFile(File());
        size_t keys = 0;
        // Counts each "<key>" tag in the written text.
        for (size_t at = text.find("<key>"); at != std::string::npos; at = text.find("<key>", at + 1)) ++keys;
        EXPECT_EQ(keys, 5u) << text;
    }
}

// Each case first unchecks the box and picks the first size row, so a save is visible in both the
// file and the object passed in.
TEST_F(VolumeSheetTest, ReturnSavesEscapeAndCancelLeaveTheFileAlone) {
    const std::string stored = SettingsText(true, 3 * kGB, 2700, 2 * kDay);
    const struct {
        const char *what;
        std::function<void(VolumeSheet &)> act;
        bool saved;
    } cases[] = {
        {"Cancel", [](VolumeSheet &sheet) { sheet.CancelButton()->click(); }, false},
        {"Escape", [](VolumeSheet &sheet) { sheettest::Press(&sheet, Qt::Key_Escape); }, false},
        {"Return", [](VolumeSheet &sheet) { sheettest::Press(&sheet, Qt::Key_Return); }, true},
    };
    for (const auto &c : cases) {
        WriteSettings(stored);
        // Compared after the action: only a save may leave a different file at this path.
        const ino_t before = Inode(File());
        const auto settings = VolumeSettings();
        EXPECT_EQ(Display(settings, [&](VolumeSheet &sheet) {
                      sheet.ProtectBox()->setChecked(false);
                      sheet.SizeMenu()->setCurrentIndex(0);
                      c.act(sheet);
                  }),
                  c.saved)
            << c.what;
        EXPECT_EQ(Inode(File()) != before, c.saved) << c.what;
        // The object passed to Display changes only when the sheet saves. Saving with the box off
        // and row 0 chosen gives enabled false and 104857600 bytes.
        EXPECT_EQ(settings->Enabled(), !c.saved) << c.what;
        EXPECT_EQ(settings->LargeSize(), c.saved ? 104857600 : 3 * kGB) << c.what;
    }
}

TEST_F(VolumeSheetTest, TabPassesTheBoxSaveTheMenusAndCancel) {
    WriteSettings(SettingsText(true, kGB, 1800, kDay));
    QStringList order;
    Display(VolumeSettings(), [&](VolumeSheet &sheet) {
        sheet.ProtectBox()->setFocus();
        // Six presses go round the whole cycle and back to the box. The check on focusWidget stops
        // the loop instead of pressing on a null widget.
        for (int i = 0; i < 6 && sheet.focusWidget(); ++i) {
            sheettest::Press(sheet.focusWidget(), Qt::Key_Tab);
            order << sheet.focusWidget()->objectName();
        }
        sheet.CancelButton()->click();
    });
    EXPECT_EQ(order, (QStringList{"SaveButton", "SizeMenu", "LargeMenu", "SmallMenu", "CancelButton", "ProtectBox"}));
}

// Grown by (100, 50): the buttons keep to the bottom-right corner, the uninstall sheet's
// description widens, everything else stays.
TEST_F(VolumeSheetTest, AGrowingSheetKeepsItsButtonsInTheCorner) {
    // The geometries before the resize are read before either sheet is shown. Example: the Save
    // button's right edge, 422 + 90 = 512, sits 20 px inside the 532-wide volume sheet. After
    // growing to 632 it ends at 522 + 90 = 612, still 20 px from the edge.
    VolumeSheet volumeSheet;
    auto *uninstallSheet = &mainwindow::UninstallSheet::Shared();
    const struct {
        QWidget *sheet;
        const char *control;
        QRect before, after;
    } cases[] = {
        {&volumeSheet, "SaveButton", {422, 183, 90, 20}, {522, 233, 90, 20}},
        {&volumeSheet, "CancelButton", {333, 183, 80, 20}, {433, 233, 80, 20}},
        {&volumeSheet, "Box", {20, 68, 492, 99}, {20, 68, 492, 99}},
        {&volumeSheet, "WarningLabel", {43, 188, 281, 16}, {43, 188, 281, 16}},
        {uninstallSheet, "UninstallButton", {304, 87, 138, 20}, {404, 137, 138, 20}},
        {uninstallSheet, "CancelButton", {164, 87, 129, 20}, {264, 137, 129, 20}},
        {uninstallSheet, "DescriptionLabel", {96, 39, 273, 39}, {96, 39, 373, 39}},
        {uninstallSheet, "BusyWheel", {139, 90, 16, 16}, {139, 90, 16, 16}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.sheet->findChild<QWidget *>(c.control)->geometry(), c.before) << c.control;
    volumeSheet.show();
    uninstallSheet->show();
    volumeSheet.resize(632, 273);
    uninstallSheet->resize(562, 177);
    for (const auto &c : cases)
        EXPECT_EQ(c.sheet->findChild<QWidget *>(c.control)->geometry(), c.after) << c.control;
    delete uninstallSheet;
}

// The same sheet object is displayed twice. The second Display answers false, so the first one's
// saved result is not carried over.
TEST_F(VolumeSheetTest, ACancelAfterASaveAnswersFalse) {
    WriteSettings(SettingsText(true, kGB, 1800, kDay));
    VolumeSheet sheet(&myWindow);
    EXPECT_TRUE(Display(sheet, VolumeSettings(), [&] { sheet.SaveButton()->click(); }));
    EXPECT_FALSE(Display(sheet, VolumeSettings(), [&] { sheet.CancelButton()->click(); }));
}

// The warning stands for what Save would do: delete an items folder that is there.
TEST_F(VolumeSheetTest, TheWarningShowsWhenSavingWouldDeleteTheItemsFolder) {
    // The warning appears only for a volume whose settings could be read and whose items folder is
    // a real folder. An items path that is a link gets no warning.
    const struct {
        const char *what;
        std::string settings;  // empty: the home folder's settings
        bool items, itemsLink;
        bool warning;
    } cases[] = {
        {"protection on, with items", SettingsText(true, kGB, 1800, kDay), true, false, true},
        {"protection off, items left", SettingsText(false, kGB, 1800, kDay), true, false, true},
        {"protection off, no items", SettingsText(false, kGB, 1800, kDay), false, false, false},
        {"the home folder", "", true, false, false},
        {"settings that could not be read", "not a property list", true, false, false},
        {"an items folder that is a link", SettingsText(true, kGB, 1800, kDay), false, true, false},
    };
    // The link's target holds a file that must outlive every save.
    TempDir elsewhere;
    WriteItem(elsewhere / "keep", "x");
    for (const auto &c : cases) {
        std::filesystem::remove_all(Shared());
        // Every case starts from an empty shared folder, then adds a real items folder or a link
        // in its place.
        if (c.items) MakeItems();
        if (c.itemsLink) {
            MakeDirs(Shared());
            ASSERT_EQ(symlink(elsewhere.Path().c_str(), Items().c_str()), 0);
        }
        // An empty settings string stands for the home folder: its settings go to the home file,
        // and the object is made without a volume.
        if (c.settings.empty()) WriteFile(HomeFile(), SettingsText(true, kGB, 1800, kDay));
        else WriteSettings(c.settings);
        const auto settings = c.settings.empty() ? std::make_shared<model::TrovemarkSettings>() : VolumeSettings();
        // The box goes off, on, then off again. The warning must show on the first uncheck (when
        // the case expects one) and hide once the box is checked again, before Save runs with
        // protection off.
        bool warned = false, hiddenAgain = false;
        Display(settings, [&](VolumeSheet &sheet) {
            sheet.ProtectBox()->setChecked(false);
            warned = sheet.WarningIcon()->isVisible() && sheet.WarningLabel()->isVisible();
            sheet.ProtectBox()->setChecked(true);
            hiddenAgain = !sheet.WarningIcon()->isVisible() && !sheet.WarningLabel()->isVisible();
            sheet.ProtectBox()->setChecked(false);
            sheet.SaveButton()->click();
        });
        EXPECT_EQ(warned, c.warning) << c.what;
        EXPECT_TRUE(hiddenAgain) << c.what;
        // Saved with protection off: exactly what was warned of is gone.
        EXPECT_EQ(Exists(Items()), (c.items && !c.warning) || c.itemsLink) << c.what;
        // Saving did not follow the link into the folder it points to.
        EXPECT_TRUE(Exists(elsewhere / "keep")) << c.what;
    }
}

// Save is made to fail after the box is unchecked and the size changed. Display answers false, the
// items folder stays, and the object holds its stored values again.
TEST_F(VolumeSheetTest, AFailedSaveDeletesNothingPutsTheOldValuesBackAndSaysSo) {
    WriteSettings(SettingsText(true, 3 * kGB, 2700, 2 * kDay));
    MakeItems();
    const auto settings = VolumeSettings();
    // Collects the texts of messages shown while the sheet is up, for the checks at the end.
    sheettest::MessageAnswerer messages;
    EXPECT_FALSE(Display(
        settings,
        [&](VolumeSheet &sheet) {
            sheet.ProtectBox()->setChecked(false);
            sheet.SizeMenu()->setCurrentIndex(0);
            // The file cannot be replaced by a folder's name.
            std::filesystem::remove(File());
            // A folder with an entry now stands at the settings file's path, so writing the file
            // there fails.
            MakeDirs(File() + "/in the way");
            sheet.SaveButton()->click();
        },
        "Data"));
    EXPECT_TRUE(Exists(Items() + "/Deleted/E/item"));
    EXPECT_TRUE(settings->Enabled());
    EXPECT_EQ(settings->LargeSize(), 3 * kGB);
    EXPECT_EQ(settings->LargeExpiration(), 2700);
    EXPECT_EQ(settings->DefaultExpiration(), 2 * kDay);
    // Exactly one message, naming the volume by the "Data" name passed to Display.
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0], "The settings for \"Data\" could not be saved.\n\nNothing was changed.");
}

}  // namespace
