// The main window on the offscreen platform, as the program makes it (through the shell's
// MainWin, with the menu bar): its controls and first states, the toolbar and the pages, the
// preference controls and the opening from stored preferences. Each test has its own HOME and
// its own window; the sounds play to ALSA's null device.
#include "WindowTest.h"

#include "Listbox.h"
#include "UninstallSheet.h"

#include "controls/Anchors.h"
#include "controls/ButtonCanvas.h"
#include "controls/PageSettings.h"
#include "controls/PillButton.h"
#include "controls/SettingsPanel.h"
#include "controls/StatusCanvas.h"
#include "model/TrovemarkAgent.h"

#include <Errors.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <filesystem>
#include <set>

namespace {

using namespace mainwindowtest;
using controls::Anchors;

// Every test here takes its window and helpers from WindowTest unchanged; Window() gives the built
// window and Opened() the window as the program opens it.
class MainWinTest : public WindowTest {};

// Building and lookup: the shared window and the fixture's window must be one object, and each
// accessor must return the child whose object name is its own.
TEST_F(MainWinTest, OneWindowIsBuiltOnceAndEachAccessorFindsItsOwnControl) {
    MainWin &window = Window();
    EXPECT_EQ(&MainWin::Shared(), &window);
    EXPECT_EQ(&Window(), &window);
    int windows = 0;
    // Counts the top-level widgets that are a MainWin, so a second build through Shared() or
    // Window() would show here as 2.
    for (QWidget *top : QApplication::topLevelWidgets()) windows += qobject_cast<MainWin *>(top) != nullptr;
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(window.windowTitle(), "Trovemark");

    // Each row pairs the object name an accessor must look up with what it returned; the
    // accessor's result is read once, when the table is built.
    const std::pair<const char *, QObject *> accessors[] = {
        {"Panel", window.Panel()},
        {"StatusBox", window.StatusBox()},
        {"StatusBall", window.StatusBall()},
        {"StatusLabel", window.StatusLabel()},
        {"StatusButton", window.StatusButton()},
        {"StatusDetail", window.StatusDetail()},
        {"ProtectionLabel", window.ProtectionLabel()},
        {"ProtectionDetail", window.ProtectionDetail()},
        {"VolumeBox", window.VolumeBox()},
        {"ItemBox", window.ItemBox()},
        {"DeletedLabel", window.DeletedLabel()},
        {"SearchWheel", window.SearchWheel()},
        {"SearchLabel", window.SearchLabel()},
        {"UpdatesBox", window.UpdatesBox()},
        {"StatusIconBox", window.StatusIconBox()},
        {"DeletedDetail", window.DeletedDetail()},
        {"GeneralLabel", window.GeneralLabel()},
        {"RecoverButton", window.RecoverButton()},
        {"RecoveryLabel", window.RecoveryLabel()},
        {"RevealBox", window.RevealBox()},
        {"SoundBox", window.SoundBox()},
        {"SoundMenu", window.SoundMenu()},
        {"ToolbarButtons", window.ToolbarButtons()},
        {"CountLabel", window.CountLabel()},
        {"RefreshButton", window.RefreshButton()},
        {"StatusRefreshTimer", window.StatusRefreshTimer()},
        {"AgentReadyTimer", window.AgentReadyTimer()},
        {"VolumeRefreshTimer", window.VolumeRefreshTimer()},
        {"SearchCompletedTimer", window.SearchCompletedTimer()},
    };
    // Distinct pointers: since the table has 29 rows, a size of 29 shows that no two accessors
    // hand back the same object.
    std::set<QObject *> found;
    for (const auto &[name, control] : accessors) {
        SCOPED_TRACE(name);
        EXPECT_EQ(control->objectName(), name);
        // A second child of the same name anywhere under the window would make a lookup by name
        // ambiguous, so exactly one must exist.
        EXPECT_EQ(window.findChildren<QObject *>(name).size(), 1) << "one of that name";
        found.insert(control);
    }
    // Must equal the number of rows in the table above; adding an accessor means changing both.
    EXPECT_EQ(found.size(), 29u);

    // A missing control, and a control of that name but of another class, are errors.
    window.CountLabel()->setObjectName("Renamed");
    // CountLabel now has no child of its name at all, while RefreshButton's name is given below to
    // a QLabel, so a lookup finds a child of the wrong class.
    window.RefreshButton()->setObjectName("Renamed too");
    (new QLabel(window.centralWidget()))->setObjectName("RefreshButton");
    // Both cases must throw NilObjectException instead of returning null or a pointer of the wrong
    // type.
    EXPECT_THROW(window.CountLabel(), framework::NilObjectException);
    EXPECT_THROW(window.RefreshButton(), framework::NilObjectException);
}

// The designed rectangle of each control and its anchors, as the freshly built window holds them
// before it is opened.
TEST_F(MainWinTest, ControlsStandAtTheirDesignedPlacesWithTheirAnchors) {
    const MainWin &window = Window();
    // Anchors are set by designated fields; leftTop relies on the struct's defaults and all sets
    // all four.
    const Anchors none{.Left = false, .Top = false}, leftTop{}, top{.Left = false, .Top = true},
        leftRight{.Left = true, .Top = false, .Right = true}, all{true, true, true, true};
    // CountLabel and RefreshButton stand at top -52 in the built window; once opened they sit in
    // the Recover page at top 12, which TheOpeningRestoresWhatWasStored checks.
    const struct {
        QWidget *control;
        QRect place;
        Anchors anchors;
    } cases[] = {
        {window.Panel(), {0, -1, 785, 449}, all},
        {window.StatusBox(), {20, 14, 356, 76}, none},
        {window.StatusBall(), {35, 36, 16, 16}, leftTop},
        {window.StatusLabel(), {56, 34, 204, 20}, none},
        {window.StatusButton(), {272, 34, 86, 20}, none},
        {window.StatusDetail(), {56, 55, 304, 20}, none},
        {window.ProtectionLabel(), {21, 102, 314, 20}, none},
        {window.ProtectionDetail(), {21, 119, 287, 20}, none},
        {window.VolumeBox(), {20, 143, 356, 106}, none},
        {window.ItemBox(), {16, 35, 749, 370}, none},
        {window.DeletedLabel(), {17, 12, 169, 16}, none},
        {window.SearchWheel(), {678, 12, 16, 16}, top},
        {window.SearchLabel(), {700, 12, 65, 16}, top},
        {window.UpdatesBox(), {105, 34, 261, 20}, leftTop},
        {window.StatusIconBox(), {105, 14, 261, 20}, leftTop},
        {window.DeletedDetail(), {0, 416, 785, 20}, leftRight},
        {window.GeneralLabel(), {20, 14, 75, 20}, none},
        {window.RecoverButton(), {626, 415, 139, 20}, none},
        {window.RecoveryLabel(), {18, 66, 75, 20}, none},
        {window.RevealBox(), {105, 89, 261, 20}, leftTop},
        {window.SoundBox(), {105, 67, 97, 20}, leftTop},
        {window.SoundMenu(), {204, 66, 135, 20}, leftTop},
        {window.CountLabel(), {608, -52, 138, 16}, top},
        {window.RefreshButton(), {751, -52, 14, 14}, top},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        EXPECT_EQ(Designed(window, c.control), c.place);
        // GetAnchors reads back the anchors stored on the control, compared field by field through
        // ==.
        EXPECT_EQ(controls::GetAnchors(c.control), c.anchors);
    }
    // Page by page; the status box holds its four.
    const struct {
        // Index into the panel's pages: 0 Protect, 1 Recover, 2 Preferences, the order of the
        // toolbar's page buttons.
        int page;
        std::vector<QWidget *> controls;
    } pages[] = {
        {0, {window.StatusBox(), window.ProtectionLabel(), window.ProtectionDetail(), window.VolumeBox()}},
        {1, {window.ItemBox(), window.DeletedLabel(), window.SearchWheel(), window.SearchLabel(), window.DeletedDetail(),
             window.RecoverButton()}},
        {2, {window.UpdatesBox(), window.StatusIconBox(), window.GeneralLabel(), window.RecoveryLabel(), window.RevealBox(),
             window.SoundBox(), window.SoundMenu()}},
    };
    // Each listed control's direct parent must be that page's widget; a control moved into a
    // sub-box would fail here.
    for (const auto &p : pages)
        for (QWidget *control : p.controls) EXPECT_EQ(control->parentWidget(), window.Panel()->widget(p.page));
    // The four status controls are children of StatusBox rather than of page 0, which is why they
    // are missing from the page table.
    for (QWidget *inBox : {static_cast<QWidget *>(window.StatusBall()), static_cast<QWidget *>(window.StatusLabel()),
                           static_cast<QWidget *>(window.StatusButton()), static_cast<QWidget *>(window.StatusDetail())})
        EXPECT_EQ(inBox->parentWidget(), window.StatusBox());
}

// Uses Window() rather than Opened(), so these are the states the constructor alone leaves;
// opening changes several of them, such as the check boxes and the panel's animation.
TEST_F(MainWinTest, FirstStatesAfterConstruction) {
    const MainWin &window = Window();
    // Every actual value is read when the table is built, so all states are taken before any check
    // runs.
    const struct {
        const char *what;
        bool actual, expected;
    } states[] = {
        {"StatusRefreshTimer off", window.StatusRefreshTimer()->isActive(), false},
        {"AgentReadyTimer off", window.AgentReadyTimer()->isActive(), false},
        {"VolumeRefreshTimer off", window.VolumeRefreshTimer()->isActive(), false},
        {"SearchCompletedTimer off", window.SearchCompletedTimer()->isActive(), false},
        {"ItemBox enabled", window.ItemBox()->isEnabled(), false},
        {"VolumeBox enabled", window.VolumeBox()->isEnabled(), true},
        {"RecoverButton shown", !window.RecoverButton()->isHidden(), false},
        {"RecoverButton enabled", window.RecoverButton()->isEnabled(), false},
        {"StatusButton shown", !window.StatusButton()->isHidden(), true},
        {"SoundMenu enabled", window.SoundMenu()->isEnabled(), false},
        {"UpdatesBox checked", window.UpdatesBox()->isChecked(), false},
        {"StatusIconBox checked", window.StatusIconBox()->isChecked(), false},
        {"RevealBox checked", window.RevealBox()->isChecked(), false},
        {"SoundBox checked", window.SoundBox()->isChecked(), false},
        {"CountLabel shown", !window.CountLabel()->isHidden(), false},
        {"RefreshButton shown", !window.RefreshButton()->isHidden(), false},
        {"pill buttons without menus", window.StatusButton()->hasMenu() || window.RecoverButton()->hasMenu(), false},
        {"panel animated", window.Panel()->Animated(), false},
        {"panel without page records", window.Panel()->Pages().empty(), true},
    };
    for (const auto &s : states) EXPECT_EQ(s.actual, s.expected) << s.what;

    // QVariant rows let one loop compare ints, strings and bools; timer periods are in
    // milliseconds, and a star in the column widths takes the rest of the list's width.
    const struct {
        const char *what;
        QVariant actual, expected;
    } values[] = {
        {"StatusRefreshTimer period", window.StatusRefreshTimer()->interval(), 2000},
        {"AgentReadyTimer period", window.AgentReadyTimer()->interval(), 30000},
        {"VolumeRefreshTimer period", window.VolumeRefreshTimer()->interval(), 500},
        {"SearchCompletedTimer period", window.SearchCompletedTimer()->interval(), 500},
        {"panel pages", window.Panel()->count(), 3},
        {"panel value", window.Panel()->Value(), 0},
        {"panel page index", window.Panel()->PageIndex(), 0},
        {"StatusLabel", window.StatusLabel()->text(), "Trash Protection: Off"},
        {"StatusDetail", window.StatusDetail()->text(), "Click on the \"Start\" button to enable protection."},
        {"DeletedDetail", window.DeletedDetail()->text(), "Double-click any item to send it back to the Trash."},
        {"CountLabel", window.CountLabel()->text(), "No items found"},
        {"SearchLabel", window.SearchLabel()->text(), "Searching..."},
        {"DeletedLabel bold", window.DeletedLabel()->font().bold(), true},
        {"SoundMenu items", window.SoundMenu()->count(), 4},
        {"SoundMenu chosen", window.SoundMenu()->currentText(), "Default"},
        {"SoundMenu item 2", window.SoundMenu()->itemText(2), "Alternate 1"},
        {"SoundMenu item 3", window.SoundMenu()->itemText(3), "Alternate 2"},
        {"VolumeBox columns", window.VolumeBox()->columnCount(), 2},
        {"VolumeBox widths", window.VolumeBox()->ColumnWidths(), "*, 115"},
        {"VolumeBox heading", window.VolumeBox()->headerItem()->text(1), "Protection Status"},
        {"VolumeBox sorted", window.VolumeBox()->HeadingIndex(), -1},
        {"VolumeBox selection", int(window.VolumeBox()->selectionMode()), int(QAbstractItemView::SingleSelection)},
        {"ItemBox columns", window.ItemBox()->columnCount(), 4},
        {"ItemBox widths", window.ItemBox()->ColumnWidths(), "*, 155, 85, 155"},
        {"ItemBox heading", window.ItemBox()->headerItem()->text(3), "Date Deleted"},
        {"ItemBox selection", int(window.ItemBox()->selectionMode()), int(QAbstractItemView::ExtendedSelection)},
        {"ItemBox rows", window.ItemBox()->ListCount(), 0},
        {"row height", window.ItemBox()->DefaultRowHeight(), 22},
    };
    // QVariant equality compares stored types too, which is why the selection modes above are cast
    // to int on both sides.
    for (const auto &v : values) EXPECT_EQ(v.actual, v.expected) << v.what;
}

// Runs on the opened window, where the Protect page is shown and its button pushed.
TEST_F(MainWinTest, TheToolbarHoldsThreePageButtonsAndASpaceWithExactlyOnePushed) {
    MainWin &window = Opened();
    mainwindow::MainToolbar *toolbar = window.ToolbarButtons();
    const QList<QAction *> items = toolbar->actions();
    // Asserted, not expected, since the loop below indexes four items.
    ASSERT_EQ(items.size(), 4);
    const struct {
        QAction *field;
        const char *name, *caption;
        bool toggle;
    } expected[] = {
        {toolbar->ProtectItem, "ProtectItem", "Protect", true},
        {toolbar->RecoverItem, "RecoverItem", "Recover", true},
        {toolbar->SpaceItem, "SpaceItem", "Untitled", false},
        {toolbar->PreferencesItem, "PreferencesItem", "Preferences", true},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(items[i], expected[i].field);
        EXPECT_EQ(items[i]->objectName(), expected[i].name);
        EXPECT_EQ(items[i]->text(), expected[i].caption);
        EXPECT_EQ(items[i]->isCheckable(), expected[i].toggle);
        // The space is the only item that is not a toggle, so an icon must be present exactly on
        // the three page buttons.
        EXPECT_EQ(items[i]->icon().isNull(), !expected[i].toggle) << "the space shows no icon";
    }
    EXPECT_EQ(window.findChildren<QToolBar *>().size(), 1);
    EXPECT_EQ(window.toolBarArea(toolbar), Qt::TopToolBarArea);
    EXPECT_FALSE(toolbar->isMovable());
    // Hiding the view action keeps the toolbar out of any context menu that would hide it.
    EXPECT_FALSE(toolbar->toggleViewAction()->isVisible()) << "it cannot be hidden";

    // Collects the checked actions in toolbar order, so a second pushed button or none shows as a
    // different vector.
    const auto pushed = [&] {
        std::vector<QAction *> on;
        for (QAction *item : items)
            if (item->isChecked()) on.push_back(item);
        return on;
    };
    EXPECT_EQ(pushed(), std::vector<QAction *>{toolbar->ProtectItem});
    // A click on the pushed button keeps it pushed, and nothing else happens.
    QSignalSpy changed(window.Panel(), &controls::SettingsPanel::Change);
    // The Protect page is already shown, so this click must neither unpush the button nor start a
    // page change.
    ClickTool(window, toolbar->ProtectItem);
    // Gives a delayed page change time to fire, so that a late Change signal would still be
    // counted.
    Spin(400);
    EXPECT_EQ(pushed(), std::vector<QAction *>{toolbar->ProtectItem});
    EXPECT_EQ(changed.count(), 0);
    // Visits Preferences, then Recover, then back to Protect, checking after each that only the
    // clicked button stays pushed.
    for (QAction *item : {toolbar->PreferencesItem, toolbar->RecoverItem, toolbar->ProtectItem}) {
        ShowPage(window, [&] { ClickTool(window, item); });
        EXPECT_EQ(pushed(), std::vector<QAction *>{item});
    }
}

// For each page: the window's size and limits, the widget that takes the focus, and the page index
// stored in the preferences.
TEST_F(MainWinTest, EachPageShowsAtItsSizeWithItsLimitsMovesTheFocusAndIsStored) {
    MainWin &window = Opened();
    // The focus checks need the window to be the active one.
    QApplication::setActiveWindow(&window);
    // The height the window adds beyond the content area; every expected height here is a content
    // height plus this.
    const int chrome = Chrome(window);
    mainwindow::MainToolbar *toolbar = window.ToolbarButtons();
    // Recover and Protect only set a minimum, with 32000 as their maximum both ways, while
    // Preferences fixes its size by equal minimum and maximum.
    const struct {
        QAction *item;
        int page;
        QSize size, minimum, maximum;
        QWidget *focus;  // null: the window leaves the focus to Qt
    } pages[] = {
        {toolbar->RecoverItem, 1, {785, 446 + chrome}, {785, 446 + chrome}, {32000, 32000}, window.ItemBox()},
        {toolbar->PreferencesItem, 2, {386, 129 + chrome}, {386, 129 + chrome}, {386, 129 + chrome}, nullptr},
        {toolbar->ProtectItem, 0, {396, 269 + chrome}, {396, 269 + chrome}, {32000, 32000}, window.VolumeBox()},
    };
    // ItemBox is disabled after construction, and a disabled widget cannot take the focus, so the
    // Recover row could not pass without this.
    window.ItemBox()->setEnabled(true);  // as a search that found items leaves it
    // The first page, as opened.
    EXPECT_EQ(window.size(), QSize(396, 269 + chrome));
    EXPECT_TRUE(window.VolumeBox()->hasFocus());
    for (const auto &p : pages) {
        SCOPED_TRACE(p.page);
        // ShowPage wraps each click, and the checks below rely on the page change having finished
        // when it returns.
        ShowPage(window, [&] { ClickTool(window, p.item); });
        EXPECT_EQ(window.Panel()->Value(), p.page);
        EXPECT_EQ(window.size(), p.size);
        EXPECT_EQ(window.minimumSize(), p.minimum);
        EXPECT_EQ(window.maximumSize(), p.maximum);
        // A null focus means the test makes no claim about where the focus lands.
        if (p.focus) {
            EXPECT_EQ(QApplication::focusWidget(), p.focus);
        }
        // The page index is stored at once on each change, not only when the preferences are
        // saved.
        EXPECT_EQ(Preferences::MainPageIndex(), p.page);
    }
    // The application's page events apply a page at once, without the toolbar.
    ShowPage(window, [&] { window.SetPageIndex(2); });
    // A page set straight from the Protect page reaches the Preferences size, pushes its toolbar
    // button and stores index 2 just as a click does.
    EXPECT_EQ(window.size(), QSize(386, 129 + chrome));
    EXPECT_TRUE(toolbar->PreferencesItem->isChecked());
    EXPECT_EQ(Preferences::MainPageIndex(), 2);
}

// The window a user resized on the Recover page opens at that size at the next start, with
// the list grown and the controls below and right of it moved by as much.
TEST_F(MainWinTest, TheRecoverPageKeepsItsSizeAcrossAStartWithItsControlsFitted) {
    {
        // First start: the window is resized on the Recover page, and the preferences are saved
        // and released as at quitting.
        MainWin &window = Opened();
        ShowPage(window, [&] { ClickTool(window, window.ToolbarButtons()->RecoverItem); });
        // 900 by 600 for the content area, which makes the growth below dw = 115 and dh = 154.
        window.resize(900, 600 + Chrome(window));
        // The width reaches the preferences a moment after the resize, so the test waits for it
        // instead of reading it at once.
        EXPECT_TRUE(SpinUntil([] { return Preferences::RecoverPageWidth() == 900; }));
        // The stored height is the window's whole height, the chrome included, while the stored
        // width is the window's width.
        EXPECT_EQ(Preferences::RecoverPageHeight(), 600 + Chrome(window));
        // Writes the preferences file, so that the Initialize below reads the resized page back
        // from disk.
        Preferences::Save();
        CloseWindow();
        // Dropping the preferences held in memory makes the next Initialize a real reading of the
        // saved file, as at a new start.
        Preferences::Release();
    }
    Preferences::Initialize();
    MainWin &window = Opened();
    const int chrome = Chrome(window);
    // Recover is restored as the page, since its index was stored when the page was shown before
    // the resize.
    ASSERT_EQ(window.Panel()->Value(), 1);
    EXPECT_EQ(window.size(), QSize(900, 600 + chrome));
    const int dw = 900 - 785, dh = 600 - 446;
    // Each control's designed place moved or grown by the page's growth: ItemBox becomes 749 + 115
    // = 864 wide and 370 + 154 = 524 high, and RecoverButton moves to (741, 569).
    const struct {
        QWidget *control;
        QRect place;
    } fitted[] = {
        {window.ItemBox(), {16, 35, 749 + dw, 370 + dh}},
        {window.DeletedDetail(), {0, 416 + dh, 785 + dw, 20}},
        {window.RecoverButton(), {626 + dw, 415 + dh, 139, kPillHeight}},
        {window.SearchWheel(), {678 + dw, 12, 16, 16}},
        {window.SearchLabel(), {700 + dw, 12, 65, 16}},
        {window.CountLabel(), {608 + dw, 12, 138, 16}},
        {window.RefreshButton(), {751 + dw, 12, 14, 14}},
    };
    // Fitted a moment after the page is applied, which a loaded machine can stretch.
    SpinUntil([&] { return Designed(window, window.ItemBox()) == fitted[0].place; });
    // After the first fitting, CountLabel and RefreshButton stand at top 12 in the strip, not at
    // their designed -52.
    for (const auto &f : fitted) EXPECT_EQ(Designed(window, f.control), f.place) << f.control->objectName().toStdString();
    // From now on they follow the window.
    window.resize(1000, 650 + chrome);
    // Another 100 by 50 beyond the fitted size: 864 + 100 = 964 wide and 524 + 50 = 574 high.
    const QRect grown(16, 35, 749 + dw + 100, 370 + dh + 50);
    SpinUntil([&] { return Designed(window, window.ItemBox()) == grown; });
    // Checked apart from the wait above, because SpinUntil's result is not tested and a timeout
    // would otherwise pass unseen.
    EXPECT_EQ(Designed(window, window.ItemBox()), grown);
    EXPECT_EQ(Designed(window, window.RecoverButton()), QRect(626 + dw + 100, 415 + dh + 50, 139, kPillHeight));
    // The panel starts at -1 and is one pixel taller than the content area, so a content height of
    // 650 gives 651.
    EXPECT_EQ(Designed(window, window.Panel()).size(), QSize(1000, 651));
}

// A window made larger on the Protect page keeps its size across a visit elsewhere, and its
// controls are fitted to it only once.
TEST_F(MainWinTest, TheProtectPageFitsItsControlsOnceToALargerWindow) {
    MainWin &window = Opened();
    const int chrome = Chrome(window);
    ASSERT_EQ(window.Panel()->Value(), 0);
    // From 396 by 269 to 500 by 369: 104 wider and 100 taller.
    window.resize(500, 369 + chrome);
    // The page now holds its larger size: shown again, it fits nothing a second time.
    ASSERT_TRUE(SpinUntil([&] { return window.Panel()->CurrentPage()->PageWidth() == 500 && !window.Panel()->IsBusy(); }));
    ShowPage(window, [&] { ClickTool(window, window.ToolbarButtons()->PreferencesItem); });
    ShowPage(window, [&] { ClickTool(window, window.ToolbarButtons()->ProtectItem); });
    EXPECT_EQ(window.size(), QSize(500, 369 + chrome));
    // Each rectangle is moved or grown by one growth of 104 and 100; a second fitting on showing
    // again would add those amounts a second time.
    EXPECT_EQ(Designed(window, window.StatusBox()), QRect(20, 14, 356 + 104, 76));
    EXPECT_EQ(Designed(window, window.VolumeBox()), QRect(20, 143, 356 + 104, 106 + 100));
    EXPECT_EQ(Designed(window, window.StatusButton()), QRect(272 + 104, 34, 86, kPillHeight));
}

// A page shown again fits its controls to its size, as at opening: the Protect page after a
// visit to each other page, and after one to a page it was left for mid-move.
TEST_F(MainWinTest, TheProtectPageShownAgainHasItsControlsAsAtOpening) {
    // Records the Protect page's controls as opened, then checks that each return to the page
    // gives them back exactly.
    MainWin &window = Opened();
    ASSERT_EQ(window.Panel()->Value(), 0);
    const QWidget *const controls[] = {window.StatusBox(), window.VolumeBox(), window.StatusButton()};
    std::vector<QRect> opened;
    for (const QWidget *control : controls) opened.push_back(Designed(window, control));
    mainwindow::MainToolbar *toolbar = window.ToolbarButtons();
    // Three round trips, the third leaving again for Recover after a visit to Preferences, each
    // one ending on Protect.
    for (QAction *away : {toolbar->RecoverItem, toolbar->PreferencesItem, toolbar->RecoverItem}) {
        SCOPED_TRACE(away->text().toStdString());
        ShowPage(window, [&] { ClickTool(window, away); });
        ShowPage(window, [&] { ClickTool(window, toolbar->ProtectItem); });
        // The Protect page shows again at its opening size, so the recorded places are the ones to
        // expect.
        EXPECT_EQ(window.size(), QSize(396, 269 + Chrome(window)));
        for (size_t i = 0; i < std::size(controls); ++i)
            EXPECT_EQ(Designed(window, controls[i]), opened[i]) << controls[i]->objectName().toStdString();
    }
}

// Each check box changes its stored value at once, while the preferences file is written only
// after a delay of between one and four seconds.
TEST_F(MainWinTest, PreferenceControlsWriteTheirKeysAtOnceAndTheFileTwoSecondsLater) {
    MainWin &window = Opened();
    // Flushes whatever opening stored, so that the timestamp taken below comes after everything
    // pending.
    Preferences::Save();
    ShowPage(window, [&] { ClickTool(window, window.ToolbarButtons()->PreferencesItem); });
    // Showing Preferences stores a new page index, so the file is saved once more before its time
    // is taken.
    Preferences::Save();
    const auto written = std::filesystem::last_write_time(PrefsFile());
    const struct {
        QCheckBox *box;
        std::function<bool()> stored;
        const char *key;
    } boxes[] = {
        {window.UpdatesBox(), Preferences::UpdateAutomatically, "checkforupdates"},
        {window.RevealBox(), Preferences::RevealItems, "revealitems"},
        {window.SoundBox(), Preferences::PlaySound, "playsound"},
        {window.StatusIconBox(), model::TrovemarkAgent::DisplayStatusMenu, "displaymenu"},
    };
    // Each box starts checked, which is the default on a first run; the click at x 8 falls near
    // the box's left edge, where its indicator is.
    for (const auto &b : boxes) {
        SCOPED_TRACE(b.key);
        ASSERT_TRUE(b.box->isChecked());
        QTest::mouseClick(b.box, Qt::LeftButton, {}, QPoint(8, b.box->height() / 2));
        EXPECT_FALSE(b.box->isChecked());
        // The stored value follows the click before any event loop runs, so the key is written at
        // once.
        EXPECT_FALSE(b.stored());
    }
    // One second on, the file must still be untouched, which proves that saving waits.
    Spin(1000);
    EXPECT_EQ(std::filesystem::last_write_time(PrefsFile()), written) << "not yet saved";
    // Then the save must come within three more seconds.
    EXPECT_TRUE(SpinUntil([&] { return std::filesystem::last_write_time(PrefsFile()) != written; }, 3000));
    const std::string file = testsupport::ReadFile(PrefsFile());
    // Only the three keys of the Preferences class are looked for here; displaymenu is read
    // through TrovemarkAgent and not sought in this file.
    for (const char *key : {"checkforupdates", "revealitems", "playsound"})
        EXPECT_NE(file.find(std::string("<key>") + key + "</key>"), std::string::npos) << key;
}

TEST_F(MainWinTest, TheSoundMenuFollowsTheSoundBoxAndPlaysTheChosenSoundOnce) {
    MainWin &window = Opened();
    QComboBox *menu = window.SoundMenu();
    QCheckBox *soundBox = window.SoundBox();
    ASSERT_TRUE(soundBox->isChecked());
    ASSERT_TRUE(menu->isEnabled());
    // Silent plays count as well, so a sound sent to the null device still counts as one play.
    const auto plays = [] {
        const auto counts = shell::testing::FinishedPlays();
        return counts.played + counts.silent;
    };
    // Menu index to stored name: index 0, shown as "Default", stores "trashed".
    const struct {
        int index;
        const char *stored;
    } choices[] = {{2, "moved"}, {3, "recovered"}, {0, "trashed"}};
    for (const auto &c : choices) {
        SCOPED_TRACE(c.stored);
        const int before = plays();
        // A choice is stored at once, before its sound plays.
        menu->setCurrentIndex(c.index);
        EXPECT_EQ(Preferences::RecoverSound(), c.stored);
        EXPECT_TRUE(SpinUntil([&] { return plays() == before + 1; }));
        // Another 300 ms without a second play shows that each choice plays exactly once.
        Spin(300);
        EXPECT_EQ(plays(), before + 1) << "played once";
    }
    // Back to "moved", so the part below starts from a known choice that differs from index 3.
    menu->setCurrentIndex(2);
    EXPECT_TRUE(SpinUntil([&] { return Preferences::RecoverSound() == "moved"; }));
    // Lets the sound of this choice finish, so it does not land inside the count taken below.
    Spin(300);

    // Sounds off: the menu is disabled and keeps its choice; nothing is stored or played.
    soundBox->setChecked(false);
    // Unchecking the box from code stores PlaySound at once, just as a click does.
    EXPECT_FALSE(Preferences::PlaySound());
    EXPECT_FALSE(menu->isEnabled());
    EXPECT_EQ(menu->currentIndex(), 2);
    const int before = plays();
    // A change made from code to the disabled menu must store nothing and play nothing.
    menu->setCurrentIndex(3);
    EXPECT_EQ(Preferences::RecoverSound(), "moved");
    // Checking the box again enables the menu, but must not play the shown choice.
    soundBox->setChecked(true);
    EXPECT_TRUE(menu->isEnabled());
    Spin(300);
    EXPECT_EQ(plays(), before) << "checking the box plays nothing";
}

// The uninstall sheet is a single shared widget, shown as a window-modal child of the main window.
TEST_F(MainWinTest, TheUninstallSheetShowsWithinTheWindow) {
    MainWin &window = Opened();
    window.ShowUninstallSheet();
    mainwindow::UninstallSheet &sheet = mainwindow::UninstallSheet::Shared();
    // The sheet appears after the call returns, so the test waits for it to become visible.
    EXPECT_TRUE(SpinUntil([&] { return sheet.isVisible(); }));
    EXPECT_EQ(sheet.parentWidget(), &window);
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    // Hidden again so that it does not stay shown once the window closes.
    sheet.hide();
}

TEST_F(MainWinTest, TheOpeningRestoresWhatWasStored) {
    // Each run stores preferences in a fresh home, opens the window, and checks what it restored;
    // the first run stores nothing, so its values are the defaults, such as Date Deleted sorted
    // descending and every box checked.
    const struct {
        const char *what;
        std::function<void()> store;
        // QPoint::isNull is true only for (0, 0), which here selects the designed, centred place.
        QPoint place;  // (0, 0): the designed place, centred on the screen
        int page;
        QSize size;  // of the content area
        int column, direction;
        bool updates, icon, reveal, sound;
        int soundIndex;
    } runs[] = {
        {"first run", [] {}, {}, 0, {396, 269}, 3, -1, true, true, true, true, 0},
        {"stored run",
         [] {
             Preferences::SetMainWinLeft(40);
             Preferences::SetMainWinTop(30);
             Preferences::SetMainPageIndex(1);
             Preferences::SetRecoverPageWidth(900);
             // A zero height is not kept: the content comes out 900 by 446, the stored width with
             // the Recover page's designed height.
             Preferences::SetRecoverPageHeight(0);
             Preferences::SetItemHeadingIndex(1);
             Preferences::SetItemSortDirection(1);
             Preferences::SetUpdateAutomatically(false);
             Preferences::SetRevealItems(false);
             Preferences::SetRecoverSound("recovered");
             // With sounds off the menu opens disabled, yet it still shows the stored "recovered"
             // at index 3.
             Preferences::SetPlaySound(false);
             model::TrovemarkAgent::SetDisplayStatusMenu(false);
         },
         {40, 30}, 1, {900, 446}, 1, 1, false, false, false, false, 3},
        {"a stored top without a left",
         [] {
             // A top with no stored left does not place the window; it opens centred, as on a
             // first run.
             Preferences::SetMainWinTop(30);
             Preferences::SetMainPageIndex(2);
             Preferences::SetRecoverSound("moved");
         },
         {}, 2, {386, 129}, 3, -1, true, true, true, true, 2},
    };
    for (const auto &r : runs) {
        SCOPED_TRACE(r.what);
        // Scoped to the run, so each run starts with no stored preferences file and the home is
        // dropped at its end.
        testsupport::TempHome home;
        Preferences::Release();
        // Reads the preferences of the new home, before the run stores its own values.
        Preferences::Initialize();
        r.store();
        // Taken before opening, so any sound played while the window opens would show below.
        const int before = shell::testing::FinishedPlays().played + shell::testing::FinishedPlays().silent;
        MainWin &window = Opened();
        const int chrome = Chrome(window);
        // Centring uses the designed size of 785 by 448 whatever the page; on an available screen
        // of 1920 by 1080 at the origin it gives (567, 316).
        const QPoint designed = window.screen()->availableGeometry().topLeft() +
                                QPoint((window.screen()->availableGeometry().width() - 785) / 2,
                                       (window.screen()->availableGeometry().height() - 448) / 2);
        EXPECT_EQ(window.geometry().topLeft(), r.place.isNull() ? designed : r.place);
        EXPECT_EQ(window.Panel()->Value(), r.page);
        EXPECT_EQ(window.size(), r.size + QSize(0, chrome));
        // The constructor leaves the panel unanimated, and opening turns its animation on.
        EXPECT_TRUE(window.Panel()->Animated());
        // Indexed by the restored page, in the order of the panel's pages.
        const QAction *pages[] = {window.ToolbarButtons()->ProtectItem, window.ToolbarButtons()->RecoverItem,
                                  window.ToolbarButtons()->PreferencesItem};
        EXPECT_TRUE(pages[r.page]->isChecked());
        EXPECT_EQ(window.ItemBox()->HeadingIndex(), r.column);
        EXPECT_EQ(window.ItemBox()->ColumnSortDirection(r.column), r.direction);
        EXPECT_EQ(window.UpdatesBox()->isChecked(), r.updates);
        EXPECT_EQ(window.StatusIconBox()->isChecked(), r.icon);
        EXPECT_EQ(window.RevealBox()->isChecked(), r.reveal);
        EXPECT_EQ(window.SoundBox()->isChecked(), r.sound);
        // The menu's enabled state follows the stored PlaySound, as the sound box does.
        EXPECT_EQ(window.SoundMenu()->isEnabled(), r.sound);
        EXPECT_EQ(window.SoundMenu()->currentIndex(), r.soundIndex);
        // The search strip of the Recover page now holds the count and the refresh button.
        EXPECT_EQ(window.CountLabel()->parentWidget(), window.Panel()->widget(1));
        EXPECT_EQ(window.RefreshButton()->parentWidget(), window.Panel()->widget(1));
        EXPECT_EQ(Designed(window, window.CountLabel()).top(), 12);
        // Lets any sound queued while opening finish before the count is compared.
        Spin(200);
        EXPECT_EQ(shell::testing::FinishedPlays().played + shell::testing::FinishedPlays().silent, before)
            << "no sound plays while the window opens";
        // Closes the window and drops the preferences, so the next run's Initialize starts from
        // its own home.
        CloseWindow();
        Preferences::Release();
    }
}

}  // namespace
