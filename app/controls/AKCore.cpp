/*
 * Holds the animation kit's state in one function-local static: the listed tasks, the frame timer,
 * the frame rate and an optional test clock. Run lists a task, first settling any conflict with a
 * listed task for the same widget, and creates the timer on first use. Cancel drops every listed
 * task equal to a given one, while Remove, used by the timer, drops one exact entry. The rectangle
 * helpers translate between a control's window coordinates and the parent-relative geometry Qt
 * stores, and Clock reads microseconds from the test clock when one is set.
 */
#include "AKCore.h"

#include "AKMoveTask.h"
#include "AKTimer.h"

#include <QWidget>

#include <glib.h>

#include <algorithm>

namespace controls {

namespace {

constexpr int32_t kDefaultFPS = 32;
constexpr int kTickMilliseconds = 10;

// The timer is owned through a raw pointer: Stop hands it to deleteLater and Release deletes it at
// once.
struct State {
    std::vector<AKTaskPtr> tasks;
    AKTimer *timer = nullptr;
    int32_t fps = kDefaultFPS;
    std::function<double()> clock;
};

State &Module() {
    static State state;
    return state;
}

// A task counts as queued when any listed task's chain holds it, so a task waiting behind another
// is not listed a second time.
bool IsQueued(const AKTaskPtr &task) {
    return std::any_of(Module().tasks.begin(), Module().tasks.end(),
                       [&](const AKTaskPtr &listed) { return listed->ChainHolds(task.get()); });
}

}  // namespace

const std::vector<AKTaskPtr> &AKCore::Tasks() { return Module().tasks; }
AKTimer *AKCore::AnimTimer() { return Module().timer; }
int32_t AKCore::FPS() { return Module().fps; }
void AKCore::SetFPS(int32_t fps) { Module().fps = fps; }

// With 32 fps the period is 1000000 / 32 = 31250 microseconds; an fps of 0 or below falls back to
// 32 instead of dividing by zero.
double AKCore::FramePeriod() {
    const int32_t fps = Module().fps > 0 ? Module().fps : kDefaultFPS;
    return 1000000.0 / fps;
}

void AKCore::Run(const AKTaskPtr &task) {
    if (!task || IsQueued(task)) return;
    if (!Module().timer) Start();
    if (QWidget *item = task->Item()) {
        auto &tasks = Module().tasks;
        for (size_t i = 0; i < tasks.size(); ++i) {
            // The entry is copied, which keeps the listed task alive while Cancel erases it from
            // the vector.
            const AKTaskPtr listed = tasks[i];
            if (listed->Item() != item) continue;
            // Action 0 queues the new task behind the listed one and does not list it; action 1
            // cancels the listed task and lists the new one; any other value keeps searching and
            // finally lists both.
            if (listed->ConflictResolutionAction == 0) {
                listed->SetNextTask(task);
                return;
            }
            if (listed->ConflictResolutionAction == 1) {
                Cancel(listed);
                break;
            }
        }
    }
    Module().tasks.push_back(task);
}

void AKCore::Cancel(const AKTaskPtr &task) {
    auto &tasks = Module().tasks;
    // Walking backwards lets an erase happen without skipping the entry that slides into its
    // place.
    for (size_t i = tasks.size(); i-- > 0;)
        if (tasks[i]->Compare(task.get()) == 0) tasks.erase(tasks.begin() + i);
}

// Removes only the first entry that is the same pointer, unlike Cancel, which removes every task
// that compares equal.
void AKCore::Remove(const AKTaskPtr &task) {
    auto &tasks = Module().tasks;
    const auto found = std::find(tasks.begin(), tasks.end(), task);
    if (found != tasks.end()) tasks.erase(found);
}

void AKCore::Start() {
    if (Module().timer) return;
    Module().timer = new AKTimer;
    Module().timer->setInterval(kTickMilliseconds);
    Module().timer->setSingleShot(false);
    Module().timer->start();
}

void AKCore::Stop() {
    // The module's pointer is cleared before the timer stops, so a Start made afterwards creates a
    // fresh timer.
    AKTimer *timer = std::exchange(Module().timer, nullptr);
    if (!timer) return;
    timer->stop();
    // Stop may be called from the timer's own tick.
    timer->deleteLater();
}

void AKCore::Release() {
    delete std::exchange(Module().timer, nullptr);
    Module().tasks.clear();
}

Rect AKCore::ContentRect(const QWidget *item) {
    const QRect geometry = item->geometry();
    if (item->isWindow()) return {geometry.x(), geometry.y(), geometry.width(), geometry.height()};
    // The control's top-left corner is mapped into its window's coordinates; the width and height
    // come unchanged from its geometry.
    const QPoint origin = item->mapTo(item->window(), QPoint(0, 0));
    return {origin.x(), origin.y(), geometry.width(), geometry.height()};
}

void AKCore::SetContentRect(QWidget *item, const Rect &rect) {
    if (!item->isWindow()) {
        const QWidget *parent = item->parentWidget();
        // This is the inverse of ContentRect: the window coordinates are mapped back into the
        // parent's coordinates, because setGeometry is relative to the parent.
        const QPoint origin = parent->mapFrom(item->window(), QPoint(rect.Left, rect.Top));
        item->setGeometry(origin.x(), origin.y(), rect.Width, rect.Height);
        return;
    }
    // Only what differs is written, so a frame that changes the height touches the height.
    QRect geometry = item->geometry();
    if (rect.Top != geometry.y()) {
        geometry.moveTop(rect.Top);
        item->setGeometry(geometry);
    }
    if (rect.Left != geometry.x()) {
        geometry.moveLeft(rect.Left);
        item->setGeometry(geometry);
    }
    if (rect.Width != item->width()) item->resize(rect.Width, item->height());
    if (rect.Height != item->height()) item->resize(item->width(), rect.Height);
}

std::shared_ptr<AKMoveTask> AKCore::NewMoveTask(QWidget *window) {
    return std::make_shared<AKMoveTask>(window);
}

double AKCore::Clock() {
    if (Module().clock) return Module().clock();
    // g_get_monotonic_time counts microseconds, which matches the unit of FramePeriod.
    return double(g_get_monotonic_time());
}

void AKCore::SetClock(std::function<double()> clock) { Module().clock = std::move(clock); }

}  // namespace controls
