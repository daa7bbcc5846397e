// The Recover page's behaviour comes here: deleted-item search and list, recovery.
#include "MainWin.h"

#include "DeletedItemOrder.h"
#include "DeletedItemRow.h"
#include "DeletedItemTexts.h"
#include "FileManager.h"
#include "Listbox.h"
#include "RecoverDeleteTask.h"
#include "RecoverTrashTask.h"
#include "StayedItems.h"
#include "TrashReturn.h"

#include "controls/ButtonCanvas.h"
#include "controls/PillButton.h"
#include "model/DeletedSearch.h"
#include "model/TrovemarkAgent.h"
#include "model/TrovemarkUtils.h"
#include "shell/Pictures.h"
#include "shell/Preferences.h"
#include "shell/Sounds.h"

#include <QItemSelection>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <unordered_set>
#include <utility>


namespace mainwindow {
namespace {

namespace Preferences = shell::Preferences;
using ItemPtr = std::shared_ptr<model::DeletedItem>;

const QColor kEvenRow(237, 243, 254);

ItemPtr ItemOf(const QTreeWidgetItem *row) { return DeletedItemRow::ItemOf(row); }

// The busy look while searching or recovering, or the idle look, in the order the page shows
// its parts.
void ShowLook(MainWin &window, bool busy) {
    window.SearchLabel()->setVisible(busy);
    window.SearchWheel()->setVisible(busy);
    window.CountLabel()->setVisible(!busy);
    window.RefreshButton()->setVisible(!busy);
    window.DeletedDetail()->setEnabled(!busy);
}

// Fills the list with a row per item in this order; texts and icons come when a row is first
// painted, the dates against this one moment.
void FillRows(Listbox &box, const std::vector<ItemPtr> &items) {
    QList<QTreeWidgetItem *> rows;
    rows.reserve(qsizetype(items.size()));
    const framework::Date filled;
    for (const ItemPtr &item : items) rows.append(new DeletedItemRow(item, filled));
    box.addTopLevelItems(rows);
}

std::vector<ItemPtr> RowItems(const Listbox &box) {
    std::vector<ItemPtr> items;
    items.reserve(size_t(box.topLevelItemCount()));
    for (int row = 0; row < box.topLevelItemCount(); ++row) items.push_back(ItemOf(box.topLevelItem(row)));
    return items;
}

// Gives the rows these items, in order, in place (far quicker than rows made anew), and
// selects the rows of the selected ones in one change of the selection.
void SetRowItems(Listbox &box, std::vector<ItemPtr> &items, const std::unordered_set<const model::DeletedItem *> &selected) {
    QItemSelection selection;
    const int columns = box.columnCount() - 1;
    const int count = box.topLevelItemCount();
    for (int row = 0, first = -1; row <= count; ++row) {
        const bool chosen = row < count && selected.count(items[size_t(row)].get());
        if (row < count) static_cast<DeletedItemRow *>(box.topLevelItem(row))->SetItem(std::move(items[size_t(row)]));
        if (chosen && first < 0) first = row;
        if (chosen || first < 0) continue;
        selection.select(box.model()->index(first, 0), box.model()->index(row - 1, columns));
        first = -1;
    }
    box.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    box.viewport()->update();
}

void PlayChosenSound() {
    const QString choice = Preferences::RecoverSound();
    const shell::SoundPtr sound = choice == "moved"       ? shell::ItemMovedSound()
                                  : choice == "recovered" ? shell::ItemRecoveredSound()
                                                          : shell::ItemTrashedSound();
    if (sound) sound->Play();
}

// The entry folder is deleted only when it is still the user's real folder on the volume
// where the item was found.
bool MayDelete(const model::DeletedItem &item) {
    const auto &folder = item.Folder();
    return folder && folder->IsFolder() && folder->IsOwnedByUser() &&
           folder->VolumeRefNum() == item.Location()->VolumeID();
}

}  // namespace

// ---- Search and list ----

void MainWin::SearchForDeletedItems(bool agentReady) {
    if (myDeletedSearch && !myDeletedSearch->Completed()) return;  // its result will be shown
    if (myTrashTask || myDeleteTask) return;  // the recovery searches when it ends
    ShowLook(*this, true);
    ItemBox()->setEnabled(false);
    if (!agentReady && model::TrovemarkAgent::Scan()) {
        AgentReadyTimer()->setSingleShot(true);
        AgentReadyTimer()->start();
        return;
    }
    AgentReadyTimer()->stop();
    myDeletedSearch = std::make_shared<model::DeletedSearch>();
    myDeletedSearch->Start();
    SearchCompletedTimer()->setSingleShot(false);
    SearchCompletedTimer()->start();
}

void MainWin::AgentReadyTimer_Action(QTimer *) { SearchForDeletedItems(true); }

void MainWin::SearchCompletedTimer_Action(QTimer *timer) {
    if (!myDeletedSearch || !myDeletedSearch->Completed()) return;
    timer->stop();
    RefreshDeletedItemList();
}

void MainWin::RefreshDeletedItemList() {
    Listbox *box = ItemBox();
    ShowLook(*this, false);
    box->setEnabled(true);
    // The recovery's own search has ended; a refresh during a run leaves the run as it is.
    if (!myTrashTask && !myDeleteTask) myCurrentItem = nullptr;
    const int32_t count = myDeletedSearch->Count();
    CountLabel()->setText(ItemCountText(count));
    ItemPtr remembered;  // the item of the first selected row
    for (int row = 0; row < box->topLevelItemCount() && !remembered; ++row)
        if (box->topLevelItem(row)->isSelected()) remembered = ItemOf(box->topLevelItem(row));

    box->clear();
    box->hide();
    std::vector<ItemPtr> items;
    items.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) items.push_back(myDeletedSearch->Item(i));
    // Sorted before the rows are made: the same order as the list's own sort, in far less time.
    DeletedItemOrder::Sort(items, box->HeadingIndex(), box->ColumnSortDirection(box->HeadingIndex()));
    FillRows(*box, items);
    if (remembered) {
        const auto found = std::find_if(items.begin(), items.end(), [&](const ItemPtr &item) {
            return item->NodeID() == remembered->NodeID() &&
                   item->Location()->VolumeID() == remembered->Location()->VolumeID();
        });
        if (found != items.end()) box->setCurrentItem(box->topLevelItem(int(found - items.begin())));
    }
    if (box->selectedItems().isEmpty() && box->topLevelItemCount() > 0) box->setCurrentItem(box->topLevelItem(0));
    // The rows before and the search before are gone, and the search's threads with their
    // heaps: what they held goes back to the system, or a list of many items leaves the
    // window holding as much again after each refresh.
    malloc_trim(0);
    box->scrollToTop();
    box->show();
    // Only on the page shown: a refresh behind another page leaves the keyboard where it is.
    if (box->isVisible()) box->setFocus();
}

bool MainWin::ItemBox_CellBackgroundPaint(Listbox *, QPainter *g, int32_t row, int32_t) {
    if (row % 2 == 0) g->fillRect(g->clipBoundingRect(), kEvenRow);
    return false;
}

bool MainWin::ItemBox_CellTextPaint(Listbox *box, QPainter *g, int32_t row, int32_t column, int32_t x, int32_t) {
    QTreeWidgetItem *cell = box->topLevelItem(row);
    if (!cell) return false;
    if (column == 0) {
        // The row's icon is made when the row is first shown, never for rows nobody sees.
        static_cast<DeletedItemRow *>(cell)->MakeIcon();
        return false;
    }
    if (column != 1) return false;
    const std::shared_ptr<model::SearchLocation> &location = ItemOf(cell)->Location();
    const QRect area = g->clipBoundingRect().toRect();
    if (cell->isSelected()) g->fillRect(area, box->palette().highlight());
    const QImage icon = location->Icon();
    const int iconWidth = icon.isNull() ? 16 : icon.width(), iconHeight = icon.isNull() ? 16 : icon.height();
    if (!icon.isNull()) g->drawImage(x, int(box->DefaultRowHeight() / 2.0 - iconHeight / 2.0 - 1), icon);
    const int left = x + iconWidth + 4, width = area.width() - left - 4;
    g->setFont(box->font());
    g->setPen(box->palette().color(cell->isSelected() ? QPalette::HighlightedText : QPalette::Text));
    const QString name = g->fontMetrics().elidedText(location->Name(), Qt::ElideRight, std::max(0, width));
    g->drawText(QRect(left, 0, std::max(0, width), area.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    return true;
}

bool MainWin::ItemBox_CompareRows(Listbox *box, int32_t row1, int32_t row2, int32_t column, int32_t &result) {
    const ItemPtr a = ItemOf(box->topLevelItem(row1)), b = ItemOf(box->topLevelItem(row2));
    result = a && b ? DeletedItemOrder({a, b}, column).Compare(*a, *b) : 0;
    return true;
}

// The list is sorted here rather than by the list itself, in the same order: the items are
// sorted once and the rows take them in place, in far less time than rows compared or moved
// one by one; the selected items stay selected and the current one current.
bool MainWin::ItemBox_SortColumn(Listbox *box, int32_t column) {
    box->SetHeadingIndex(column);
    const int32_t direction = box->ColumnSortDirection(column);
    Preferences::SetItemHeadingIndex(column);
    Preferences::SetItemSortDirection(direction);
    std::vector<ItemPtr> items = RowItems(*box);
    std::unordered_set<const model::DeletedItem *> selected;
    for (const QModelIndex &row : box->selectionModel()->selectedRows()) selected.insert(items[size_t(row.row())].get());
    const ItemPtr current = ItemOf(box->currentItem());
    DeletedItemOrder::Sort(items, column, direction);
    const auto currentRow = std::find(items.begin(), items.end(), current);
    const int currentIndex = currentRow == items.end() ? -1 : int(currentRow - items.begin());
    const QSignalBlocker quiet(box);  // the selection ends as it began
    SetRowItems(*box, items, selected);
    if (currentIndex >= 0) box->setCurrentItem(box->topLevelItem(currentIndex), 0, QItemSelectionModel::NoUpdate);
    return true;
}

void MainWin::ItemBox_Change(Listbox *box) {
    const qsizetype selected = box->selectedItems().size();
    RecoverButton()->setEnabled(selected > 1);
    RecoverButton()->setVisible(selected > 1);
    QFont font = DeletedDetail()->font();
    font.setBold(selected > 1);
    DeletedDetail()->setFont(font);
    DeletedDetail()->setText(selected < 2 ? "Double-click any item to send it back to the Trash."
                                          : SelectedCountText(selected));
}

void MainWin::RefreshButton_Open(controls::ButtonCanvas *button) {
    button->SetDefaultImage(shell::refreshbuttonregular());
    button->SetPressedImage(shell::refreshbuttonpressed());
}

void MainWin::RefreshButton_Action(controls::ButtonCanvas *) { SearchForDeletedItems(false); }

QString MainWin::FormatBytes(double bytes) { return mainwindow::FormatBytes(bytes); }

// ---- Recovery ----

void MainWin::ItemBox_DoubleClick(Listbox *) { RecoverSelectedItems(); }

bool MainWin::ItemBox_KeyDown(Listbox *, const QString &key) {
    if (key != " " && key != "\r" && key != QString(QChar(3))) return false;
    RecoverSelectedItems();
    return true;
}

void MainWin::RecoverButton_Open(controls::PillButton *button) { button->SetCaption("Send Back to Trash"); }

bool MainWin::RecoverButton_ButtonAction(controls::PillButton *) {
    RecoverSelectedItems();
    return false;
}

void MainWin::RecoverSelectedItems() {
    // A run, or the search that ends it, is going: its tasks are never let go early.
    if (myCurrentItem || myTrashTask || myDeleteTask) return;
    Listbox *box = ItemBox();
    if (box->selectedItems().isEmpty()) return;
    for (int row = 0; row < box->topLevelItemCount(); ++row)
        if (box->topLevelItem(row)->isSelected()) myRecoveryItems.push_back(ItemOf(box->topLevelItem(row)));
    ShowLook(*this, true);
    RecoverButton()->setEnabled(false);
    box->setEnabled(false);
    RecoverNextItem();
}

void MainWin::RecoverNextItem() {
    while (!myRecoveryItems.empty()) {
        myCurrentItem = myRecoveryItems.back();
        myRecoveryItems.pop_back();
        try {
            myTrashTask = RecoverTrashTask::CreateNewTask(myCurrentItem->Target());
        } catch (const std::exception &) {
            // An error ends the run as an empty queue does, so the page never stays busy.
            myTrashTask = nullptr;
            myRecoveryItems.clear();
            break;
        }
        if (myTrashTask) return;  // the run goes on from its completion
        // No task: the item counts as not sent back.
        NoteItemStayed("the move could not be started");
    }
    // The end of the run, also when no item went back: the sound says the run is over, and
    // a last move that failed leaves nothing to reveal.
    try {
        if (Preferences::PlaySound()) PlayChosenSound();
        if (Preferences::RevealItems() && myTrashTask) {
            const std::string path = myTrashTask->DestinationPath();
            if (!path.empty()) ShowInFinder(std::make_shared<framework::FileItem>(path));
        }
    } catch (const std::exception &) {
        // Neither keeps the run from ending.
    }
    myTrashTask = nullptr;
    myDeleteTask = nullptr;
    SearchForDeletedItems(false);
    // Nothing that stayed goes untold.
    if (!myStayedItems.isEmpty()) ShowStayedItems(this, std::exchange(myStayedItems, {}));
}

void MainWin::NoteItemStayed(const QString &reason) {
    myStayedItems << StayedLine(OneLineName(myCurrentItem->DisplayName()), reason);
}

void MainWin::HandleItemTrashed(bool success) {
    if (!success) {
        // The copy and its entry folder stay.
        NoteItemStayed(StayedReason(myTrashTask ? myTrashTask->Error() : 0));
        return RecoverNextItem();
    }
    try {
        // Restoring it from any file manager puts it back where it was deleted from.
        if (const OriginalPlace original = OriginalLocation(*myCurrentItem); !original.path.empty())
            SetOriginalLocation(myTrashTask->DestinationPath(), original);
        std::shared_ptr<RecoverDeleteTask> task =
            MayDelete(*myCurrentItem) ? RecoverDeleteTask::CreateNewTask(myCurrentItem->Folder()) : nullptr;
        if (!task) return RecoverNextItem();
        myDeleteTask = std::move(task);
    } catch (const std::exception &) {
        myRecoveryItems.clear();
        RecoverNextItem();
    }
}

void MainWin::HandleItemDeleted() { RecoverNextItem(); }

void MainWin::ShowInFinder(const std::shared_ptr<framework::FileItem> &item) {
    if (!item || !item->Exists()) return;
    events::RevealInFileManager(item->NativePath());
}

}  // namespace mainwindow
