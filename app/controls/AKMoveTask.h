// The task that moves and sizes one window or control from where it stands when the task
// starts to NewRect, over Duration seconds, along an easing curve. The last frame writes
// NewRect exactly.
#pragma once

#include "AKTask.h"
#include "Rect.h"

#include <optional>

namespace controls {

class AKMoveTask : public AKTask {
public:
    // Aimed at the item's present rectangle, with no duration and the linear curve; the
    // nil-object error for no item.
    explicit AKMoveTask(QWidget *item);
    AKMoveTask(QWidget *item, const Rect &rect, double duration, int32_t easing);

    double Duration = 0;        // seconds
    int32_t EasingMethod = 0;   // an AKEasing curve number; 0 is linear
    Rect NewRect;               // read afresh at every frame, so it may be changed while running

    // NewRect minus the rectangle the task started from, field by field.
    Rect Delta() const;
    // The item's rectangle now; none when the item has gone.
    std::optional<Rect> GetCurrentRect() const;
    std::optional<Rect> OriginalRect() const { return pStartRect; }
    void SetRectNow(const Rect &rect);

    bool HasCompleted() override;
    void Perform(bool final) override;

protected:
    void Event_Started() override;

private:
    std::optional<Rect> pStartRect;
};

}  // namespace controls
