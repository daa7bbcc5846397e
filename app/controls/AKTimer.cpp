#include "AKTimer.h"

#include "AKCore.h"

namespace controls {

AKTimer::AKTimer() { connect(this, &QTimer::timeout, this, &AKTimer::Action); }

void AKTimer::Action() {
    FramePass();
    CompletionPass();
    if (AKCore::Tasks().empty()) AKCore::Stop();
}

void AKTimer::FramePass() {
    // The list is read afresh at every step: a frame may run or cancel tasks.
    for (size_t i = 0; i < AKCore::Tasks().size(); ++i) {
        const AKTaskPtr task = AKCore::Tasks()[i];
        if (!task->HasStarted()) task->Start();
        // Pacing follows the clock, per task, not the count of ticks.
        if (AKCore::Clock() - task->LastFrameTime >= AKCore::FramePeriod()) {
            task->Perform(false);
            task->LastFrameTime = AKCore::Clock();
        }
    }
}

void AKTimer::CompletionPass() {
    // From the end down, over the indexes there were when the pass began. A completion may
    // cancel or stop tasks, so an index that has run past the end is skipped; a task that has
    // not started yet (run by a completion in this pass) waits for its first tick.
    for (size_t n = AKCore::Tasks().size(); n-- > 0;) {
        if (n >= AKCore::Tasks().size()) continue;
        const AKTaskPtr task = AKCore::Tasks()[n];
        if (!task->HasStarted() || !task->HasCompleted()) continue;
        task->Perform(true);
        AKCore::Remove(task);
        if (task->NextTask()) AKCore::Run(task->NextTask());
        if (task->OnCompleteAction) task->OnCompleteAction(task);
    }
}

}  // namespace controls
