#include "BackgroundTask.h"

#include "TrovemarkUtils.h"

#include "TrovemarkUtils/TrovemarkUtils.h"

#include <Errors.h>

#include <map>

namespace model {
namespace {

// Handles and the objects that own them, without keeping those alive; main thread only.
// Never destroyed, so that a task object let go during the program's exit still finds it.
std::map<void *, std::weak_ptr<BackgroundTask>> &Instances() {
    static auto *instances = new std::map<void *, std::weak_ptr<BackgroundTask>>;
    return *instances;
}

}  // namespace

void BackgroundTask::Add(void *handle, const std::shared_ptr<BackgroundTask> &task) {
    Instances().try_emplace(handle, task);
}

void BackgroundTask::Remove(void *handle) { Instances().erase(handle); }

void BackgroundTask::Callback(void *task, Boolean ok) {
    // Nothing may unwind into the library: an error of a Completed handler ends here.
    try {
        const auto entry = Instances().find(task);
        if (entry == Instances().end()) return;
        // Held until the handler returns, so that it may let its own object go.
        const std::shared_ptr<BackgroundTask> object = entry->second.lock();
        if (!object) {
            Remove(task);
            return;
        }
        object->HandleCallback(ok != 0);
    } catch (...) {
    }
}

void BackgroundTask::HandleCallback(bool ok) { emit Completed(ok); }

BackgroundTask::~BackgroundTask() {
    if (!myReference) return;
    // Unregistered first, so that no completion can reach the dying object.
    Remove(myReference);
    try {
        TM_SOFT(TrovemarkUtils::Library(), DestroyTask)(myReference);
    } catch (const framework::FunctionNotFoundException &) {
        // No library, no task to end; a destructor cannot pass the error on.
    }
    myReference = nullptr;
}

}  // namespace model
