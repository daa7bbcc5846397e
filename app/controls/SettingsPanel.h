// A page panel whose pages each have a window size of their own. Whenever the shown page
// changes, the panel sizes its window to the size recorded for the page, at once or by a
// 0.25-second move, and sets the window's size limits from the page's default size and locks;
// whenever the window is resized, the owner calls UpdatePageSize and the panel records the new
// size into the current page 50 ms after the last resize.
#pragma once

#include "AKMoveTask.h"
#include "PanelDelayTimer.h"
#include "ReleasedLater.h"

#include <QStackedWidget>

#include <memory>
#include <vector>

namespace controls {

class PageSettings;

class SettingsPanel : public QStackedWidget {
    Q_OBJECT

public:
    explicit SettingsPanel(QWidget *parent = nullptr);
    ~SettingsPanel() override;

    // The page records, one per page, in page order; the owner appends to the list itself.
    std::vector<std::shared_ptr<PageSettings>> &Pages() { return myPages; }
    // Page record i; the out-of-bounds error for an index past the list.
    PageSettings *Pages(int32_t i) const;
    // The page last applied; null when there is none or no record for it.
    PageSettings *CurrentPage() const;

    // The shown page. Setting another page than the one last applied applies it.
    int32_t Value() const { return currentIndex(); }
    void SetValue(int32_t value) { setCurrentIndex(value); }
    bool Animated() const { return myAnimated; }
    void SetAnimated(bool value) { myAnimated = value; }
    int32_t PageIndex() const { return myPageIndex; }
    // Shows page i and applies it, also when it is the page already shown.
    void SetPageIndex(int32_t i);
    // True while a page switch or a size record is pending (not while the window moves).
    bool IsBusy() const { return myTimer.Get() != nullptr; }

    // Makes the shown page current and sizes the window for it.
    void Apply(bool animated);
    // Called by the owner on every resize of the window.
    void UpdatePageSize();
    void HandleAnimationTask();
    void HandleSizeChange();
    // Stops the animation kit, cancels this panel's moves and drops the pending timer and the
    // page records.
    void Destroy();

signals:
    // The current page is shown at its size.
    void Change();
    // The panel is going away, after Destroy. Raised from its destructor: only a receiver that
    // outlives the panel may take it.
    void Close();

private:
    void Event_Change();
    void TaskFinished(const AKTaskPtr &task);
    // True while a page switch waits to start its move or one of this panel's moves has not
    // completed.
    bool Moving() const;
    // The page's limits; while the window moves they are widened to take in its present size
    // and the target of every move not yet completed, so that no move is cut short by them and
    // a move chained behind another runs its whole way.
    void SetLimits(const PageSettings &page, bool widenForMoves);

    std::vector<std::shared_ptr<PageSettings>> myPages;
    bool myAnimated = false;
    ReleasedLater<PanelDelayTimer> myTimer;
    int32_t myPageIndex = -1;
    // This panel's moves that have not completed, in the order they were made.
    std::vector<std::weak_ptr<AKMoveTask>> myTasks;
};

}  // namespace controls
