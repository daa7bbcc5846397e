/*
 * Builds the main window and every control in code, finds controls again by object name, and
 * routes their signals to the window's handler methods. Shared returns the one main window and
 * creates it on the first call. Builder places each control at designed window coordinates and
 * records its anchors and tab index. The first setVisible polishes everything, runs the Open
 * handlers, shows the window, and then replays any size change made while hidden so anchored
 * controls catch up. Every accessor throws when its control is missing, so accessors work only
 * after CreateControls.
 */
#include "MainWin.h"

#include "Listbox.h"
#include "MainToolbar.h"

#include "controls/AKCore.h"
#include "controls/Anchors.h"
#include "controls/ButtonCanvas.h"
#include "controls/PillButton.h"
#include "controls/SettingsPanel.h"
#include "controls/StatusCanvas.h"
#include "model/DeletedItem.h"
#include "model/DeletedSearch.h"
#include "shell/AboutWin.h"
#include "shell/App.h"

#include <Errors.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

#include <map>

namespace mainwindow {

namespace {

using controls::Anchors;
using controls::Rect;

// The designed content size is the window's first size, the screen area used when no screen is
// found, and the base FitAnchorsToShownSize measures a change from.
constexpr int32_t kDesignedWidth = 785;
constexpr int32_t kDesignedHeight = 448;

// The edges a control keeps its distance to. A control anchored to none stays where it is as
// the window is resized, but a page that fits it moves it both ways.
constexpr Anchors kNone{.Left = false, .Top = false};
constexpr Anchors kLeftTop{.Left = true, .Top = true};
constexpr Anchors kTop{.Left = false, .Top = true};
constexpr Anchors kLeftRight{.Left = true, .Top = false, .Right = true};
// With all four edges, a control grows and shrinks with both dimensions of its parent.
constexpr Anchors kAllEdges{.Left = true, .Top = true, .Right = true, .Bottom = true};

enum class Font { System, SmallSystem };

// Starts from the application font so only size and weight differ; for example, a 12-point font
// gives 12 × 11 / 13 ≈ 10.15 points for SmallSystem.
QFont FontOf(Font font, bool bold = false) {
    QFont result = QApplication::font();
    // The small system font stands to the regular one as 11 to 13 points.
    if (font == Font::SmallSystem) result.setPointSizeF(result.pointSizeF() * 11 / 13);
    result.setBold(bold);
    return result;
}

}  // namespace

// The first call finds no MainWin and creates one without a parent; as a top-level widget it is
// found by later calls.
MainWin &MainWin::Shared() {
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<MainWin *>(window)) return *found;
    return *new MainWin;
}

// The flags give a title, a system menu, and minimise and close buttons, but no maximise button.
MainWin::MainWin() : QMainWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName("MainWin");
    // The geometry is set before the controls are built at their designed coordinates.
    Layout();
    CreateControls();
}

// In declaration order; a recovery task let go here ends its library task when the window
// was its last holder.
MainWin::~MainWin() {
    myVolumeEvents.reset();
    myAgentWatch.reset();
    myDeletedSearch.reset();
    myCurrentItem.reset();
    myRecoveryItems.clear();
    myDeleteTask.reset();
    myTrashTask.reset();
}

void MainWin::Layout() {
    // Placed centred on the main screen until a stored place moves it.
    const QScreen *screen = QApplication::primaryScreen();
    // With no primary screen, a designed-size area at the origin is used.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, kDesignedWidth, kDesignedHeight);
    // Centred gives an offset within the area, which is added to the area's top-left corner.
    const QPoint place = area.topLeft() + shell::AboutWin::Centred(area.size(), {kDesignedWidth, kDesignedHeight});
    setGeometry(place.x(), place.y(), kDesignedWidth, kDesignedHeight);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    setWindowTitle("Trovemark");
}

void MainWin::CreateControls() {
    setCentralWidget(new QWidget(this));
    // Anchoring is set up on the window before _CreateControls0 adds any anchored control.
    controls::KeepAnchors(this);
    _CreateControls0();
}

namespace {

// Builds the controls at their designed places, given in window coordinates (the content area
// under the menu bar and toolbar), whatever their parent; and gathers each container's tab order.
class Builder {
public:
    explicit Builder(QWidget *content) : myContent(content) {}

    // Converts window coordinates to the parent's coordinates by subtracting the parent's offset
    // in the content. For example, if StatusBox's origin maps to 20, 14, the label given at 56, 34
    // lands at 36, 20 in the box. Tab indexes are kept per parent in a multimap, so equal indexes
    // keep creation order.
    template <class T> T *Make(QWidget *parent, const char *name, Rect rect, int tab, const Anchors &anchors = kNone) {
        auto *control = new T(parent);
        control->setObjectName(name);
        const QPoint origin = parent->mapTo(myContent, QPoint(0, 0));
        control->setGeometry(rect.Left - origin.x(), rect.Top - origin.y(), rect.Width, rect.Height);
        controls::SetAnchors(control, anchors);
        myTabs[parent].emplace(tab, control);
        return control;
    }

    QLabel *Label(QWidget *parent, const char *name, Rect rect, int tab, Font font, Qt::Alignment alignment,
                  const QString &text, bool bold = false, const Anchors &anchors = kNone) {
        auto *label = Make<QLabel>(parent, name, rect, tab, anchors);
        label->setFont(FontOf(font, bold));
        // Vertical centring is always added to the horizontal alignment passed in.
        label->setAlignment(alignment | Qt::AlignVCenter);
        label->setText(text);
        // As plain text, the quotes in captions such as the status detail are shown as written and
        // never read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(false);
        QPalette palette = label->palette();
        // The text is black whatever the theme's palette gives.
        palette.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(palette);
        return label;
    }

    QCheckBox *CheckBox(QWidget *parent, const char *name, Rect rect, int tab, const QString &caption) {
        // Check boxes are always anchored left and top.
        auto *box = Make<QCheckBox>(parent, name, rect, tab, kLeftTop);
        box->setFont(FontOf(Font::System));
        box->setText(caption);
        box->setChecked(false);
        return box;
    }

    Listbox *List(QWidget *parent, const char *name, Rect rect, int tab, const QStringList &headings,
                  const QString &widths, QAbstractItemView::SelectionMode selection, bool resizable) {
        auto *list = Make<Listbox>(parent, name, rect, tab);
        list->setFont(FontOf(Font::SmallSystem));
        list->SetHeadings(headings);
        list->SetColumnWidths(widths);
        // No column is sorted at first.
        list->SetHeadingIndex(-1);
        list->setSelectionMode(selection);
        // Only lists created as resizable let the user drag column widths; the others keep the
        // widths from SetColumnWidths.
        list->header()->setSectionResizeMode(resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
        list->SetDefaultRowHeight(22);
        // On macOS this turns off the focus ring around the list.
        list->setAttribute(Qt::WA_MacShowFocusRect, false);
        return list;
    }

    // Chains each container's controls in the order of their tab index.
    void SetTabOrders() const {
        // Each container gets its own chain, and no link is made between containers. For example,
        // StatusBox's tabs 0 ball, 1 label, 2 detail, 3 button give the order ball, label, detail,
        // button.
        for (const auto &[parent, tabs] : myTabs) {
            QWidget *previous = nullptr;
            for (const auto &[tab, control] : tabs) {
                if (previous) QWidget::setTabOrder(previous, control);
                previous = control;
            }
        }
    }

private:
    QWidget *myContent;
    std::map<QWidget *, std::multimap<int, QWidget *>> myTabs;
};

// setInterval only sets the period, so the timer stays stopped until something starts it.
QTimer *MakeTimer(QObject *window, const char *name, int period) {
    auto *timer = new QTimer(window);
    timer->setObjectName(name);
    timer->setInterval(period);
    return timer;
}

}  // namespace

void MainWin::_CreateControls0() {
    Builder b(centralWidget());
    QWidget *content = centralWidget();

    // 1: the page panel, one point above the content area and one taller, on all four edges.
    auto *panel = b.Make<controls::SettingsPanel>(content, "Panel", {0, -1, 785, 449}, 0, kAllEdges);
    panel->SetPageIndex(0);
    panel->SetAnimated(false);
    // Three empty pages are added: 0 Protect, 1 Recover and 2 Preferences, the same order as the
    // toolbar's PageItem.
    for (int page = 0; page < 3; ++page) panel->addWidget(new QWidget);
    panel->SetValue(0);
    connect(panel, &controls::SettingsPanel::Change, this, [this, panel] { Panel_Change(panel); });
    QWidget *protect = panel->widget(0), *recover = panel->widget(1), *preferences = panel->widget(2);

    // 2-6: the protection status in its box.
    auto *statusBox = b.Make<QGroupBox>(protect, "StatusBox", {20, 14, 356, 76}, 11);
    statusBox->setFont(FontOf(Font::System));
    statusBox->setTitle(QString());
    // The light has no Open signal of its own: the window raises its Open when it first shows.
    b.Make<controls::StatusCanvas>(statusBox, "StatusBall", {35, 36, 16, 16}, 0, kLeftTop);
    b.Label(statusBox, "StatusLabel", {56, 34, 204, 20}, 1, Font::System, Qt::AlignLeft, "Trash Protection: Off");
    auto *statusButton = b.Make<controls::PillButton>(statusBox, "StatusButton", {272, 34, 86, 20}, 3);
    statusButton->SetEmbossed(false);
    statusButton->SetHasMenu(false);
    connect(statusButton, &controls::PillButton::Open, this, [this, statusButton] { StatusButton_Open(statusButton); });
    // The handler's return value goes into keepPressed, which tells the button whether to stay
    // pressed.
    connect(statusButton, &controls::PillButton::ButtonAction, this,
            [this, statusButton](bool *keepPressed) { *keepPressed = StatusButton_ButtonAction(statusButton); });
    b.Label(statusBox, "StatusDetail", {56, 55, 304, 20}, 2, Font::SmallSystem, Qt::AlignLeft,
            "Click on the \"Start\" button to enable protection.");

    // 7-9: the volumes and their protection settings.
    b.Label(protect, "ProtectionLabel", {21, 102, 314, 20}, 13, Font::System, Qt::AlignLeft, "Protection Settings");
    b.Label(protect, "ProtectionDetail", {21, 119, 287, 20}, 14, Font::SmallSystem, Qt::AlignLeft,
            "Double-click a volume to customize settings.");
    auto *volumeBox = b.List(protect, "VolumeBox", {20, 143, 356, 106}, 15, {"Volume Name", "Protection Status"},
                             "*, 115", QAbstractItemView::SingleSelection, false);
    // Every result-taking signal stores the handler's return in handled. A false return leaves the
    // Listbox's own painting or sorting in place.
    connect(volumeBox, &Listbox::CellTextPaint, this, [this, volumeBox](QPainter *g, int32_t row, int32_t column, int32_t x,
                                                                        int32_t y, bool *handled) {
        *handled = VolumeBox_CellTextPaint(volumeBox, g, row, column, x, y);
    });
    connect(volumeBox, &Listbox::CellBackgroundPaint, this,
            [this, volumeBox](QPainter *g, int32_t row, int32_t column, bool *handled) {
                *handled = VolumeBox_CellBackgroundPaint(volumeBox, g, row, column);
            });
    connect(volumeBox, &Listbox::DoubleClick, this, [this, volumeBox] { VolumeBox_DoubleClick(volumeBox); });
    connect(volumeBox, &Listbox::KeyDown, this,
            [this, volumeBox](const QString &key, bool *handled) { *handled = VolumeBox_KeyDown(volumeBox, key); });
    connect(volumeBox, &Listbox::Open, this, [this, volumeBox] { VolumeBox_Open(volumeBox); });

    // 10-13: the deleted items and the search strip.
    auto *itemBox = b.List(recover, "ItemBox", {16, 35, 749, 370}, 0, {"Name", "Volume", "Size", "Date Deleted"},
                           "*, 155, 85, 155", QAbstractItemView::ExtendedSelection, true);
    itemBox->setEnabled(false);
    connect(itemBox, &Listbox::CellBackgroundPaint, this,
            [this, itemBox](QPainter *g, int32_t row, int32_t column, bool *handled) {
                *handled = ItemBox_CellBackgroundPaint(itemBox, g, row, column);
            });
    connect(itemBox, &Listbox::CellTextPaint, this, [this, itemBox](QPainter *g, int32_t row, int32_t column, int32_t x,
                                                                    int32_t y, bool *handled) {
        *handled = ItemBox_CellTextPaint(itemBox, g, row, column, x, y);
    });
    // The handler writes its -1, 0 or 1 straight into the list's result through a reference.
    connect(itemBox, &Listbox::CompareRows, this,
            [this, itemBox](int32_t row1, int32_t row2, int32_t column, int32_t *result, bool *handled) {
                *handled = ItemBox_CompareRows(itemBox, row1, row2, column, *result);
            });
    // A true return keeps the list from sorting by the clicked heading itself.
    connect(itemBox, &Listbox::SortColumn, this,
            [this, itemBox](int32_t column, bool *handled) { *handled = ItemBox_SortColumn(itemBox, column); });
    connect(itemBox, &Listbox::DoubleClick, this, [this, itemBox] { ItemBox_DoubleClick(itemBox); });
    connect(itemBox, &Listbox::Change, this, [this, itemBox] { ItemBox_Change(itemBox); });
    connect(itemBox, &Listbox::KeyDown, this,
            [this, itemBox](const QString &key, bool *handled) { *handled = ItemBox_KeyDown(itemBox, key); });
    b.Label(recover, "DeletedLabel", {17, 12, 169, 16}, 2, Font::System, Qt::AlignLeft, "Deleted Items", true);
    auto *wheel = b.Make<QProgressBar>(recover, "SearchWheel", {678, 12, 16, 16}, 3, kTop);
    wheel->setRange(0, 0);  // busy: it turns without a value
    wheel->setTextVisible(false);
    b.Label(recover, "SearchLabel", {700, 12, 65, 16}, 4, Font::SmallSystem, Qt::AlignLeft, "Searching...", false, kTop);

    // 14-15: the general preferences.
    auto *updatesBox = b.CheckBox(preferences, "UpdatesBox", {105, 34, 261, 20}, 2, "Check for updates automatically");
    // The connection is made after CheckBox has called setChecked(false), so the initial state
    // raises no Action.
    connect(updatesBox, &QCheckBox::toggled, this, [this, updatesBox] { UpdatesBox_Action(updatesBox); });
    auto *statusIconBox = b.CheckBox(preferences, "StatusIconBox", {105, 14, 261, 20}, 0, "Display status menu icon");
    connect(statusIconBox, &QCheckBox::toggled, this, [this, statusIconBox] { StatusIconBox_Action(statusIconBox); });

    // 16-18.
    b.Label(recover, "DeletedDetail", {0, 416, 785, 20}, 5, Font::SmallSystem, Qt::AlignHCenter,
            "Double-click any item to send it back to the Trash.", false, kLeftRight);
    b.Label(preferences, "GeneralLabel", {20, 14, 75, 20}, 3, Font::System, Qt::AlignRight, "General:");
    auto *recoverButton = b.Make<controls::PillButton>(recover, "RecoverButton", {626, 415, 139, 20}, 6);
    recoverButton->SetEmbossed(false);
    recoverButton->SetHasMenu(false);
    recoverButton->setVisible(false);
    recoverButton->setEnabled(false);
    connect(recoverButton, &controls::PillButton::Open, this, [this, recoverButton] { RecoverButton_Open(recoverButton); });
    connect(recoverButton, &controls::PillButton::ButtonAction, this,
            [this, recoverButton](bool *keepPressed) { *keepPressed = RecoverButton_ButtonAction(recoverButton); });

    // 19-22: the recovery preferences.
    b.Label(preferences, "RecoveryLabel", {18, 66, 75, 20}, 4, Font::System, Qt::AlignRight, "Recovery:");
    auto *revealBox = b.CheckBox(preferences, "RevealBox", {105, 89, 261, 20}, 5, "Reveal recovered items in file manager");
    connect(revealBox, &QCheckBox::toggled, this, [this, revealBox] { RevealBox_Action(revealBox); });
    auto *soundBox = b.CheckBox(preferences, "SoundBox", {105, 67, 97, 20}, 6, "Play sound:");
    connect(soundBox, &QCheckBox::toggled, this, [this, soundBox] { SoundBox_Action(soundBox); });
    auto *soundMenu = b.Make<QComboBox>(preferences, "SoundMenu", {204, 66, 135, 20}, 7, kLeftTop);
    soundMenu->setFont(FontOf(Font::System));
    soundMenu->addItems({"Default", "-", "Alternate 1", "Alternate 2"});
    // "-" is a separator that keeps its index.
    soundMenu->removeItem(1);
    soundMenu->insertSeparator(1);
    soundMenu->setCurrentIndex(0);
    soundMenu->setEnabled(false);
    // The connection is made after setCurrentIndex(0), so the initial selection raises no Change.
    connect(soundMenu, &QComboBox::currentIndexChanged, this, [this, soundMenu] { SoundMenu_Change(soundMenu); });

    // 23: the toolbar, the window's own.
    auto *toolbar = new MainToolbar(this);
    toolbar->setObjectName("ToolbarButtons");
    addToolBar(Qt::TopToolBarArea, toolbar);
    // actionTriggered comes on a click; toggled comes whenever a toggle's checked state changes,
    // including from code.
    connect(toolbar, &QToolBar::actionTriggered, this, [this, toolbar](QAction *item) { ToolbarButtons_Action(toolbar, item); });
    for (int32_t page = 0; page < 3; ++page) {
        // Pages 0 to 2 always give a toggle here, never null.
        QAction *item = toolbar->PageItem(page);
        connect(item, &QAction::toggled, this,
                [this, toolbar, item](bool checked) { ToolbarButtons_Toggled(toolbar, item, checked); });
    }

    // 24-25: above the content area until the opening moves them into the search strip.
    auto *countLabel = b.Label(content, "CountLabel", {608, -52, 138, 16}, 4, Font::SmallSystem, Qt::AlignRight,
                               "No items found", false, kTop);
    countLabel->setVisible(false);
    auto *refreshButton = b.Make<controls::ButtonCanvas>(content, "RefreshButton", {751, -52, 14, 14}, 5, kTop);
    refreshButton->setAccessibleName("Refresh");
    refreshButton->setVisible(false);
    connect(refreshButton, &controls::ButtonCanvas::Open, this, [this, refreshButton] { RefreshButton_Open(refreshButton); });
    connect(refreshButton, &controls::ButtonCanvas::Action, this, [this, refreshButton] { RefreshButton_Action(refreshButton); });
    // This runs after the last control made through Builder, so every container's chain is
    // complete.
    b.SetTabOrders();

    // 26-29: the timers, all off.
    auto *statusRefresh = MakeTimer(this, "StatusRefreshTimer", 2000);
    connect(statusRefresh, &QTimer::timeout, this, [this, statusRefresh] { StatusRefreshTimer_Action(statusRefresh); });
    auto *agentReady = MakeTimer(this, "AgentReadyTimer", 30000);
    connect(agentReady, &QTimer::timeout, this, [this, agentReady] { AgentReadyTimer_Action(agentReady); });
    auto *volumeRefresh = MakeTimer(this, "VolumeRefreshTimer", 500);
    connect(volumeRefresh, &QTimer::timeout, this, [this, volumeRefresh] { VolumeRefreshTimer_Action(volumeRefresh); });
    auto *searchCompleted = MakeTimer(this, "SearchCompletedTimer", 500);
    connect(searchCompleted, &QTimer::timeout, this, [this, searchCompleted] { SearchCompletedTimer_Action(searchCompleted); });
}

// findChild searches every descendant and returns the first match by name. A missing or renamed
// control throws instead of returning null.
template <class T> T *MainWin::Control(const char *name) const {
    T *control = findChild<T *>(name);
    if (!control) throw framework::NilObjectException();
    return control;
}

// Each accessor searches again on every call, and its name must match the one given in
// _CreateControls0.
controls::SettingsPanel *MainWin::Panel() const { return Control<controls::SettingsPanel>("Panel"); }
QGroupBox *MainWin::StatusBox() const { return Control<QGroupBox>("StatusBox"); }
controls::StatusCanvas *MainWin::StatusBall() const { return Control<controls::StatusCanvas>("StatusBall"); }
QLabel *MainWin::StatusLabel() const { return Control<QLabel>("StatusLabel"); }
controls::PillButton *MainWin::StatusButton() const { return Control<controls::PillButton>("StatusButton"); }
QLabel *MainWin::StatusDetail() const { return Control<QLabel>("StatusDetail"); }
QLabel *MainWin::ProtectionLabel() const { return Control<QLabel>("ProtectionLabel"); }
QLabel *MainWin::ProtectionDetail() const { return Control<QLabel>("ProtectionDetail"); }
Listbox *MainWin::VolumeBox() const { return Control<Listbox>("VolumeBox"); }
Listbox *MainWin::ItemBox() const { return Control<Listbox>("ItemBox"); }
QLabel *MainWin::DeletedLabel() const { return Control<QLabel>("DeletedLabel"); }
QProgressBar *MainWin::SearchWheel() const { return Control<QProgressBar>("SearchWheel"); }
QLabel *MainWin::SearchLabel() const { return Control<QLabel>("SearchLabel"); }
QCheckBox *MainWin::UpdatesBox() const { return Control<QCheckBox>("UpdatesBox"); }
QCheckBox *MainWin::StatusIconBox() const { return Control<QCheckBox>("StatusIconBox"); }
QLabel *MainWin::DeletedDetail() const { return Control<QLabel>("DeletedDetail"); }
QLabel *MainWin::GeneralLabel() const { return Control<QLabel>("GeneralLabel"); }
controls::PillButton *MainWin::RecoverButton() const { return Control<controls::PillButton>("RecoverButton"); }
QLabel *MainWin::RecoveryLabel() const { return Control<QLabel>("RecoveryLabel"); }
QCheckBox *MainWin::RevealBox() const { return Control<QCheckBox>("RevealBox"); }
QCheckBox *MainWin::SoundBox() const { return Control<QCheckBox>("SoundBox"); }
QComboBox *MainWin::SoundMenu() const { return Control<QComboBox>("SoundMenu"); }
MainToolbar *MainWin::ToolbarButtons() const { return Control<MainToolbar>("ToolbarButtons"); }
QLabel *MainWin::CountLabel() const { return Control<QLabel>("CountLabel"); }
controls::ButtonCanvas *MainWin::RefreshButton() const { return Control<controls::ButtonCanvas>("RefreshButton"); }
// Timers are children of the window, so findChild reaches them as it does the widgets.
QTimer *MainWin::StatusRefreshTimer() const { return Control<QTimer>("StatusRefreshTimer"); }
QTimer *MainWin::AgentReadyTimer() const { return Control<QTimer>("AgentReadyTimer"); }
QTimer *MainWin::VolumeRefreshTimer() const { return Control<QTimer>("VolumeRefreshTimer"); }
QTimer *MainWin::SearchCompletedTimer() const { return Control<QTimer>("SearchCompletedTimer"); }

// A minimised window comes back as well: a second launch shows it on the page it showed. The
// window's own state may not know of a minimising done by the window manager, so a shown window
// is always asked to be un-minimised and active.
void MainWin::Show() {
    if (isVisible()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWin::SetPageIndex(int32_t page) { Panel()->SetPageIndex(page); }

void MainWin::SetPanelValue(int32_t page) { Panel()->SetValue(page); }

int32_t MainWin::PanelValue() const { return Panel()->Value(); }

void MainWin::setVisible(bool visible) {
    // std::exchange sets myOpened and returns its old value, so this branch runs only on the first
    // show; later calls, and hiding, go straight to the base.
    if (visible && !std::exchange(myOpened, true)) {
        // The controls' Open handling first, then the window's; neither keeps it from showing.
        // Every control, also one in a container polished before the control was added.
        ensurePolished();
        for (QWidget *control : findChildren<QWidget *>()) control->ensurePolished();
        // The ball's Open runs before the window's Open, each in its own Guarded call.
        shell::App::Guarded([this] { StatusBall_Open(StatusBall()); });
        shell::App::Guarded([this] { Event_Open(); });
        // The window is shown before fitting, so the content widget's size read in
        // FitAnchorsToShownSize is the shown one.
        QMainWindow::setVisible(true);
        FitAnchorsToShownSize();
        return;
    }
    QMainWindow::setVisible(visible);
}

// While the window was hidden its changes of size reached no anchored control (a hidden window
// reports only its final size, with no earlier one); they take the whole change from the
// designed content size once, before any page fits its own controls.
void MainWin::FitAnchorsToShownSize() {
    // For example, a content area of 900 × 500 gives a change of 115 × 52. A change of zero sends
    // nothing.
    const QSize change = centralWidget()->size() - QSize(kDesignedWidth, kDesignedHeight);
    if (change.isNull()) return;
    // The event's new size is the window's size, and its old size is that size less the change.
    QResizeEvent resize(size(), size() - change);
    // sendEvent delivers the event at once, so it passes through resizeEvent and Event_Resized
    // before setVisible returns.
    QCoreApplication::sendEvent(this, &resize);
}

void MainWin::moveEvent(QMoveEvent *event) {
    // The base handles the move first, so Event_Moved sees the new position.
    QMainWindow::moveEvent(event);
    Event_Moved();
}

void MainWin::resizeEvent(QResizeEvent *event) {
    // The base handles the resize first, so Event_Resized sees the new size.
    QMainWindow::resizeEvent(event);
    Event_Resized();
}

// The window system's close is the user's; a close from code is the application quitting,
// which closes every window.
void MainWin::closeEvent(QCloseEvent *event) {
    // A close from code is not spontaneous, so Event_CancelClose gets true for it. A true result
    // ignores the event and the window stays open.
    if (Event_CancelClose(!event->spontaneous())) event->ignore();
    else event->accept();
}

}  // namespace mainwindow
