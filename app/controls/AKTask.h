// One animation of one window or control, run by AKCore's frame timer: started at its first
// tick, given a frame at most once per frame period, and completed when its kind says so. A
// task may carry a chain of tasks that run one after another once it has completed.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

namespace controls {

class AKTask;
using AKTaskPtr = std::shared_ptr<AKTask>;
// Called with a task after its final frame, once it has left the task list.
using AKCompletionDelegate = std::function<void(const AKTaskPtr &)>;

class AKTask {
public:
    AKTask();
    virtual ~AKTask() = default;

    // What AKCore::Run does when another task for the same item is started while this one is
    // listed: 0 chains the new task behind this one, 1 cancels this one, anything else lets both
    // run.
    int32_t ConflictResolutionAction = 0;
    // Clock reading right after this task's last frame, in microseconds.
    double LastFrameTime = 0;
    AKCompletionDelegate OnCompleteAction;

    // Every task kind says when it is done; the base raises the nil-object error.
    virtual bool HasCompleted();
    bool HasStarted() const { return pStartTime != 0; }
    // The animated window or control; null when none was set or it has been destroyed.
    QWidget *Item() const { return pItem; }
    const AKTaskPtr &NextTask() const { return pNextTask; }
    // Appends a task at the end of this task's chain. Null, this task, a task already in the
    // chain, or one whose own chain holds this task, is ignored: a chain never loops.
    void SetNextTask(const AKTaskPtr &value);
    // One frame; final is true for the last one, after HasCompleted answered true.
    virtual void Perform(bool final);
    // Microseconds since the task started, by the kit's clock.
    double RunTime() const;
    // Stamps the start time and raises Started.
    void Start();
    double StartTime() const { return pStartTime; }
    int32_t UniqueID() const { return mIdentifier; }

    // 1 when other is null, 0 for the same identifier, -1 otherwise.
    int32_t Compare(const AKTask *other) const;
    // True when task is this task or waits in its chain.
    bool ChainHolds(const AKTask *task) const;

protected:
    // The nil-object error for no item; the item stays as it was.
    void SetItem(QWidget *item);
    virtual void Event_Started() {}

private:
    static int32_t Rand(int32_t min, int32_t max);

    int32_t mIdentifier;
    QPointer<QWidget> pItem;
    AKTaskPtr pNextTask;
    double pStartTime = 0;
};

}  // namespace controls
