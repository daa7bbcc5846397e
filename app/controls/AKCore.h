// The animation kit's core: the list of running tasks, the frame timer that exists only while
// animation runs, the frame rate, and reading and writing the rectangle of a window or control.
// Everything runs on the main thread.
#pragma once

#include "AKTask.h"
#include "Rect.h"

#include <functional>
#include <vector>

class QWidget;

namespace controls {

class AKMoveTask;
class AKTimer;

class AKCore {
public:
    AKCore() = delete;

    // The listed tasks, in the order they were run.
    static const std::vector<AKTaskPtr> &Tasks();
    // The frame timer; null while no animation runs.
    static AKTimer *AnimTimer();
    // The most frames a task gets per second (32 at start); 0 or less counts as 32.
    static int32_t FPS();
    static void SetFPS(int32_t fps);
    // The shortest time between two frames of one task, in microseconds.
    static double FramePeriod();

    // Starts a task: starts the timer if needed, settles a conflict with a listed task for the
    // same item (see AKTask::ConflictResolutionAction), and lists it. A task that is already
    // listed, or waits in a listed task's chain, is left as it is.
    static void Run(const AKTaskPtr &task);
    // Removes every listed task equal to task: no final frame, no next task, no callback.
    static void Cancel(const AKTaskPtr &task);
    // Creates the frame timer, 10 ms repeating, when there is none.
    static void Start();
    // Switches the frame timer off and drops it; listed tasks stay and resume at the next Run.
    static void Stop();
    // Drops the timer and then the task list; the last step of the application's run.
    static void Release();

    // A control's rectangle in its window's coordinates, or a window's content rectangle.
    static Rect ContentRect(const QWidget *item);
    // Moves and sizes a control (all four values) or a window (only the values that differ).
    static void SetContentRect(QWidget *item, const Rect &rect);
    // A move task for the window, aimed at its present rectangle.
    static std::shared_ptr<AKMoveTask> NewMoveTask(QWidget *window);

    // The kit's clock in microseconds: g_get_monotonic_time, or the clock a test sets; an
    // empty function restores the real one.
    static double Clock();
    static void SetClock(std::function<double()> clock);

private:
    friend class AKTimer;
    static void Remove(const AKTaskPtr &task);
};

}  // namespace controls
