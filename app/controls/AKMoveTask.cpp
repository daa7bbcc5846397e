/*
 * Moves one item from the rectangle it had when the task started toward NewRect. Event_Started
 * records that start, and each Perform eases every field by the elapsed RunTime. The final frame,
 * or any frame when Duration is 0 or less, writes NewRect itself. Seconds become microseconds
 * wherever Duration meets RunTime.
 */
#include "AKMoveTask.h"

#include "AKCore.h"
#include "AKEasing.h"
#include "WholeValue.h"

#include <cmath>

namespace controls {

AKMoveTask::AKMoveTask(QWidget *item) {
    SetItem(item);
    NewRect = AKCore::ContentRect(item);
}

AKMoveTask::AKMoveTask(QWidget *item, const Rect &rect, double duration, int32_t easing)
    : Duration(duration), EasingMethod(easing), NewRect(rect) {
    SetItem(item);
}

Rect AKMoveTask::Delta() const {
    const Rect from = pStartRect.value_or(Rect());
    auto minus = [](int32_t a, int32_t b) { return WholeValue(double(a) - double(b)); };
    return {minus(NewRect.Left, from.Left), minus(NewRect.Top, from.Top),
            minus(NewRect.Width, from.Width), minus(NewRect.Height, from.Height)};
}

std::optional<Rect> AKMoveTask::GetCurrentRect() const {
    if (!Item()) return std::nullopt;
    return AKCore::ContentRect(Item());
}

void AKMoveTask::SetRectNow(const Rect &rect) {
    if (Item()) AKCore::SetContentRect(Item(), rect);
}

// With Duration 0.5 the task completes once RunTime reaches 500,000 microseconds; a Duration of 0
// or less completes at the first check.
bool AKMoveTask::HasCompleted() { return RunTime() >= Duration * 1000000; }

void AKMoveTask::Perform(bool final) {
    // Without a duration there is nothing to ease: the target is written at once.
    if (final || Duration <= 0) {
        SetRectNow(NewRect);
        return;
    }
    // No start rectangle, because the item was gone when the task started, means no in-between
    // frames.
    if (!pStartRect) return;
    const Rect from = *pStartRect;
    const Rect delta = Delta();
    // With Duration 2, total is 2,000,000; at RunTime 500,000 on the linear curve, a Left of 10
    // with a delta of 40 eases to 20.
    const double total = Duration * 1000000;
    auto eased = [&](int32_t begin, int32_t change) {
        return AKEasing::getEaseValue(EasingMethod, RunTime(), begin, change, total);
    };
    // Left and top round down, width and height up; RunTime is read afresh for each.
    Rect frame;
    frame.Top = WholeValue(std::floor(eased(from.Top, delta.Top)));
    frame.Left = WholeValue(std::floor(eased(from.Left, delta.Left)));
    frame.Width = WholeValue(std::ceil(eased(from.Width, delta.Width)));
    frame.Height = WholeValue(std::ceil(eased(from.Height, delta.Height)));
    SetRectNow(frame);
}

void AKMoveTask::Event_Started() { pStartRect = GetCurrentRect(); }

}  // namespace controls
