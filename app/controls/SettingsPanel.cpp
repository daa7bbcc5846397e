#include "SettingsPanel.h"

#include "AKCore.h"
#include "AKMoveTask.h"
#include "PageSettings.h"

#include "Errors.h"

#include <algorithm>

namespace controls {

namespace {

constexpr int32_t kNoLimit = 32000;
constexpr double kMoveSeconds = 0.25;

}  // namespace

SettingsPanel::SettingsPanel(QWidget *parent) : QStackedWidget(parent) {
    connect(this, &QStackedWidget::currentChanged, this, &SettingsPanel::Event_Change);
}

SettingsPanel::~SettingsPanel() {
    Destroy();
    emit Close();
}

PageSettings *SettingsPanel::Pages(int32_t i) const {
    if (i < 0 || i >= int32_t(myPages.size())) throw framework::OutOfBoundsException();
    return myPages[i].get();
}

PageSettings *SettingsPanel::CurrentPage() const {
    if (myPageIndex < 0 || myPageIndex >= int32_t(myPages.size())) return nullptr;
    return myPages[myPageIndex].get();
}

void SettingsPanel::SetPageIndex(int32_t i) {
    // Stored first, so that the change event of the new value finds nothing to apply.
    myPageIndex = i;
    SetValue(i);
    Apply(myAnimated);
}

void SettingsPanel::Event_Change() {
    if (Value() != myPageIndex) Apply(myAnimated);
}

void SettingsPanel::Apply(bool animated) {
    myPageIndex = Value();
    PageSettings *page = CurrentPage();
    if (!page) return;
    if (animated) page->HideControls();
    page->SetPageHeight(std::max(page->PageHeight(), page->DefaultHeight()));
    page->SetPageWidth(std::max(page->PageWidth(), page->DefaultWidth()));
    if (animated) {
        myTimer.Reset(new PanelDelayTimer(this, false));
        SetLimits(*page, true);
        return;
    }
    myTimer.Reset();
    // The limits come first: the window could not take a size outside the old ones.
    SetLimits(*page, false);
    window()->resize(page->PageWidth(), page->PageHeight());
    page->ShowControls();
    emit Change();
}

bool SettingsPanel::Moving() const {
    if (myTimer.Get() && !myTimer.Get()->IsSizeChange()) return true;
    return std::any_of(myTasks.begin(), myTasks.end(), [](const auto &held) { return !held.expired(); });
}

void SettingsPanel::SetLimits(const PageSettings &page, bool widenForMoves) {
    int32_t minWidth = page.LockWidth() ? page.PageWidth() : page.DefaultWidth();
    int32_t maxWidth = page.LockWidth() ? page.PageWidth() : kNoLimit;
    int32_t minHeight = page.LockHeight() ? page.PageHeight() : page.DefaultHeight();
    int32_t maxHeight = page.LockHeight() ? page.PageHeight() : kNoLimit;
    auto takeIn = [&](int32_t width, int32_t height) {
        minWidth = std::min(minWidth, width);
        maxWidth = std::max(maxWidth, width);
        minHeight = std::min(minHeight, height);
        maxHeight = std::max(maxHeight, height);
    };
    if (widenForMoves) {
        takeIn(window()->width(), window()->height());
        for (const auto &held : myTasks)
            if (const auto task = held.lock()) takeIn(task->NewRect.Width, task->NewRect.Height);
    }
    window()->setMinimumSize(minWidth, minHeight);
    window()->setMaximumSize(maxWidth, maxHeight);
}

void SettingsPanel::HandleAnimationTask() {
    myTimer.Reset();
    PageSettings *page = CurrentPage();
    if (!page) return;
    auto task = AKCore::NewMoveTask(window());
    task->Duration = kMoveSeconds;
    const Rect now = AKCore::ContentRect(window());
    task->NewRect = {now.Left, now.Top, page->PageWidth(), page->PageHeight()};
    task->EasingMethod = 0;
    task->OnCompleteAction = [panel = QPointer<SettingsPanel>(this)](const AKTaskPtr &done) {
        if (panel) panel->TaskFinished(done);
    };
    myTasks.push_back(task);
    AKCore::Run(task);
}

void SettingsPanel::TaskFinished(const AKTaskPtr &task) {
    std::erase_if(myTasks, [&](const auto &held) { return held.expired() || held.lock() == task; });
    PageSettings *page = CurrentPage();
    if (!page) return;
    // A move chained behind this one keeps the limits wide until it has run.
    SetLimits(*page, Moving());
    page->ShowControls();
    emit Change();
}

void SettingsPanel::UpdatePageSize() {
    // A resize between a page switch and the start of its move is not the user's.
    if (myTimer.Get() && !myTimer.Get()->IsSizeChange()) return;
    myTimer.Reset(new PanelDelayTimer(this, true));
}

void SettingsPanel::HandleSizeChange() {
    myTimer.Reset();
    // A size the window passes through on its way is no page's: a frame that came late would
    // otherwise be taken as the size of the page, and fix a locked page at it. The size the
    // move ends at is recorded after its last frame.
    if (Moving()) return;
    if (PageSettings *page = CurrentPage()) page->Update();
}

void SettingsPanel::Destroy() {
    AKCore::Stop();
    for (const auto &held : myTasks)
        if (const AKTaskPtr task = held.lock()) AKCore::Cancel(task);
    myTasks.clear();
    myTimer.Reset();
    for (const auto &page : myPages) page->Destructor();
    myPages.clear();
}

}  // namespace controls
