// The Protect page's behaviour: the protection status with its button and options menu, the
// volume list with each volume's settings sheet, and the uninstall sheet.
#include "MainWin.h"

#include "Listbox.h"
#include "StartupVolume.h"
#include "UninstallSheet.h"
#include "VolumeSheet.h"

#include "controls/MenuChoice.h"
#include "controls/PillButton.h"
#include "controls/StatusCanvas.h"
#include "model/TrovemarkAgent.h"
#include "model/TrovemarkSettings.h"
#include "model/TrovemarkUtils.h"
#include "model/VolumeIterator.h"
#include "shell/Pictures.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTimer>

namespace mainwindow {

namespace {

using model::TrovemarkSettings;
using SettingsPtr = std::shared_ptr<TrovemarkSettings>;
namespace TrovemarkAgent = model::TrovemarkAgent;

enum Light : int32_t { kGreen = 0, kYellow = 1, kRed = 2 };

const QString kStartCaption = QStringLiteral("Start");

// How long after each of these the agent's state is looked at again, in milliseconds: the
// agent starts and stops on its own time, and says so only when it gets that far. A killed
// agent's name leaves the bus before its process has quite ended.
constexpr int kAfterToggle = 8000, kAfterLaunch = 1000, kAfterQuit = 2000, kAfterKill = 1000, kAfterBusChange = 1000;

// The tag of a volume row's cell: the volume's reference number in column 0, its settings
// in column 1.
constexpr int kCellTag = Qt::UserRole;

// Row 0's number when the startup volume has none of its own (a root file system that is no
// volume, as in a container). Volumes are numbered below 0, and 0 stands for no selection:
// without it a selected row 0 would come back unselected.
constexpr int32_t kStartupStandIn = 1;

constexpr double kFirstRunDefaultSeconds = 86400;  // a day
constexpr double kFirstRunLargeSeconds = 1800;  // 30 minutes
constexpr double kFirstRunLargeSize = 1073741824;  // 1 GB

// The agent's reason as a sentence, the home folder written "~".
QString TroubleText(const QString &trouble) {
    QString text = trouble;
    text.replace(QDir::homePath() + "/", "~/");
    return text.left(1).toUpper() + text.mid(1) + ".";
}

void ArmStatusRefresh(QTimer *timer, int period) {
    timer->setSingleShot(true);
    timer->start(period);
}

// The regular system font: the rows are drawn in it, not in the list's small one.
QFont RowFont() { return QApplication::font(); }

QString StatusText(const TrovemarkSettings &settings) { return settings.Enabled() ? "Enabled" : "Disabled"; }

SettingsPtr SettingsOf(const QTreeWidgetItem *row) { return row ? row->data(1, kCellTag).value<SettingsPtr>() : nullptr; }

void AddVolumeRow(Listbox *box, const QString &name, const std::shared_ptr<framework::FileItem> &volume, int32_t refNum,
                  const SettingsPtr &settings) {
    auto *row = new QTreeWidgetItem(box);
    row->setText(0, name);
    row->setFont(0, RowFont());
    row->setIcon(0, QIcon(QPixmap::fromImage(model::TrovemarkUtils::IconForFile(volume))));
    row->setData(0, kCellTag, refNum);
    row->setData(1, kCellTag, QVariant::fromValue(settings));
    // The status column is painted: a screen reader reads it here.
    row->setData(1, Qt::AccessibleTextRole, StatusText(*settings));
}

// Only where no settings file is at all: one that could not be read is the user's still.
void SetFirstRunDefaults(TrovemarkSettings &home) {
    if (home.Exists() || home.FileExists()) return;
    home.SetDefaultExpiration(kFirstRunDefaultSeconds);
    home.SetLargeExpiration(kFirstRunLargeSeconds);
    home.SetLargeSize(kFirstRunLargeSize);
    home.SetEnabled(true);
    home.Save();  // a failure is tried again at the next rebuild
}

}  // namespace

void MainWin::StatusBall_Open(controls::StatusCanvas *ball) { ball->SetStatus(kRed); }

void MainWin::StatusButton_Open(controls::PillButton *button) { button->SetCaption(kStartCaption); }

// The caption is the button's mode; false lets the button look normal again.
bool MainWin::StatusButton_ButtonAction(controls::PillButton *button) {
    if (button->caption() == kStartCaption) ToggleAgentStatus(true);
    else DisplayOptionsMenu();
    return false;
}

void MainWin::StatusRefreshTimer_Action(QTimer *) { RefreshAgentStatus(); }

void MainWin::RefreshAgentStatus() {
    const bool running = TrovemarkAgent::IsRunning();
    // An agent that could protect nothing quit at once, leaving why.
    const QString trouble = running ? QString() : TrovemarkAgent::WhyItCannotStart();
    StatusBall()->SetStatus(running ? kGreen : kRed);
    StatusButton()->SetCaption(running ? "Options..." : kStartCaption);
    StatusLabel()->setText(running ? "Trash Protection: On"
                           : trouble.isEmpty() ? "Trash Protection: Off"
                                               : "Trash Protection: Cannot Start");
    ShowStatusDetail(running ? "Trovemark is protecting your Trash in the background."
                     : trouble.isEmpty() ? "Click on the \"Start\" button to enable protection."
                                         : TroubleText(trouble));
    StatusButton()->setEnabled(true);
    // A stopped agent sends no scan reply: the search waiting for one goes on at once.
    if (!running && AgentReadyTimer()->isActive()) SearchForDeletedItems(true);
}

void MainWin::ToggleAgentStatus(bool start) {
    if (start == TrovemarkAgent::IsRunning()) return RefreshAgentStatus();
    if (start) {
        TrovemarkAgent::Start();
        StatusLabel()->setText("Trash Protection: Starting...");
    } else {
        TrovemarkAgent::Stop();
        StatusLabel()->setText("Trash Protection: Stopping...");
    }
    StatusBall()->SetStatus(kYellow);
    StatusButton()->setEnabled(false);  // until the re-check: no second toggle before it
    ShowStatusDetail(QString());
    ArmStatusRefresh(StatusRefreshTimer(), kAfterToggle);
}

// A text too long for its line keeps both ends (a path's are what tell), and is whole in its
// tool tip.
void MainWin::ShowStatusDetail(const QString &text) {
    QLabel *detail = StatusDetail();
    const QString shown = detail->fontMetrics().elidedText(text, Qt::ElideMiddle, detail->width());
    detail->setText(shown);
    detail->setToolTip(shown == text ? QString() : text);
}

void MainWin::DisplayOptionsMenu() {
    QMenu menu(this);
    menu.addAction("Turn Off Trash Protection")->setData("stop");
    menu.addSeparator();
    menu.addAction("Uninstall Trovemark...")->setData("uninstall");
    const controls::PillButton *button = StatusButton();
    const QAction *chosen = controls::ChooseFromMenu(menu, button->mapToGlobal(QPoint(0, button->height() + 7)));
    if (!chosen) return;
    if (chosen->data() == "stop") ToggleAgentStatus(false);
    else if (chosen->data() == "uninstall") ShowUninstallSheet();
}

void MainWin::HandleAgentReady() {
    if (AgentReadyTimer()->isActive()) SearchForDeletedItems(true);
}

void MainWin::HandleAgentLaunched() { ArmStatusRefresh(StatusRefreshTimer(), kAfterLaunch); }

void MainWin::HandleAgentQuitting() { ArmStatusRefresh(StatusRefreshTimer(), kAfterQuit); }

void MainWin::HandleAgentKilled() { ArmStatusRefresh(StatusRefreshTimer(), kAfterKill); }

// An agent of this session came or went without an event of its own (killed, crashed, started
// from a shell). A re-check already due keeps its time.
void MainWin::HandleAgentCameOrWent() {
    if (!StatusRefreshTimer()->isActive()) ArmStatusRefresh(StatusRefreshTimer(), kAfterBusChange);
}

// While the status is on screen: an agent that came or went unseen, as one of another session
// does, is shown as it is. A re-check already due decides instead.
void MainWin::LookAtAgent() {
    const bool shownOn = StatusButton()->caption() != kStartCaption;
    if (!StatusRefreshTimer()->isActive() && TrovemarkAgent::IsRunning() != shownOn) RefreshAgentStatus();
}

void MainWin::ShowUninstallSheet() { UninstallSheet::Shared().ShowWithin(this); }

void MainWin::RefreshVolumeList() {
    Listbox *box = VolumeBox();
    const QList<QTreeWidgetItem *> selected = box->selectedItems();
    const int32_t remembered = selected.isEmpty() ? 0 : selected.first()->data(0, kCellTag).toInt();
    box->clear();

    // The home folder's settings stand for the startup volume.
    const std::shared_ptr<framework::FileItem> startup = framework::FileItem::StartupVolume();
    const auto home = std::make_shared<TrovemarkSettings>();
    SetFirstRunDefaults(*home);
    const int32_t startupNumber = startup->VolumeRefNum();
    AddVolumeRow(box, framework::StartupVolumeName(), startup, startupNumber != 0 ? startupNumber : kStartupStandIn, home);

    model::VolumeIterator volumes;
    while (volumes.Retrieve()) {
        const auto volume = model::TrovemarkUtils::PathToFolderItem(volumes.VolumePath(), framework::FileItem::kPOSIXPath);
        if (!volume || !volume->Exists()) continue;
        AddVolumeRow(box, volume->Name(), volume, volumes.VolumeRefNum(), std::make_shared<TrovemarkSettings>(volume));
        if (volumes.VolumeRefNum() == remembered) box->setCurrentItem(box->topLevelItem(box->topLevelItemCount() - 1));
    }
    // The selected volume went, or row 0 was selected: row 0.
    if (box->selectedItems().isEmpty() && remembered != 0) box->setCurrentItem(box->topLevelItem(0));
}

void MainWin::EditVolumeSettings() {
    const QList<QTreeWidgetItem *> selected = VolumeBox()->selectedItems();
    if (selected.isEmpty()) return;
    VolumeSheet sheet(this);
    if (!sheet.Display(selected.first()->text(0), SettingsOf(selected.first()))) return;
    RefreshVolumeList();
    SearchForDeletedItems(false);
}

bool MainWin::VolumeBox_CellTextPaint(Listbox *box, QPainter *g, int32_t row, int32_t column, int32_t x, int32_t y) {
    g->setFont(RowFont());
    const SettingsPtr settings = SettingsOf(box->topLevelItem(row));
    if (column != 1 || !settings) return false;
    const bool enabled = settings->Enabled();
    const framework::PicturePtr picture = enabled ? shell::enabledicon() : shell::disabledicon();
    const int pictureWidth = picture ? picture->Width() : 0;
    if (picture) g->drawImage(x, int(box->DefaultRowHeight() / 2.0 - picture->Height() / 2.0 - 1), picture->Composed());
    const int room = box->columnWidth(column) - x - pictureWidth - 8;
    g->drawText(x + pictureWidth + 4, y, g->fontMetrics().elidedText(StatusText(*settings), Qt::ElideRight, room));
    return true;
}

// The list tints the even rows itself, whatever their number.
bool MainWin::VolumeBox_CellBackgroundPaint(Listbox *, QPainter *, int32_t, int32_t) { return false; }

void MainWin::VolumeBox_DoubleClick(Listbox *box) {
    if (!box->selectedItems().isEmpty()) EditVolumeSettings();
}

// Return, Enter or Space; the list handles the key as well.
bool MainWin::VolumeBox_KeyDown(Listbox *box, const QString &key) {
    const bool opens = key == "\r" || key == QString(QChar(3)) || key == " ";
    if (opens && !box->selectedItems().isEmpty()) EditVolumeSettings();
    return false;
}

// The list is never sorted: row 0 stays the startup volume.
void MainWin::VolumeBox_Open(Listbox *box) { box->header()->setSectionsClickable(false); }

void MainWin::HandleVolumeMounted() {
    // Every further event within the half second starts it again: one rebuild for a burst.
    VolumeRefreshTimer()->setSingleShot(true);
    VolumeRefreshTimer()->start();
}

void MainWin::HandleVolumeUnmounted() { HandleVolumeMounted(); }

void MainWin::VolumeRefreshTimer_Action(QTimer *) {
    RefreshVolumeList();
    SearchForDeletedItems(false);
}

}  // namespace mainwindow
