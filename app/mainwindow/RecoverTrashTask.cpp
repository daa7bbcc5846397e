/*
 * Runs the library's move of one item to the Trash as a background task, and on completion decides
 * whether the item truly arrived. It does this from the reported success and the Trash path the
 * library gives back for this task's reference. When the library lacks the functions that read the
 * path or the error, the task falls back to reporting failure.
 */
#include "RecoverTrashTask.h"

#include "MainWin.h"
#include "TrashReturn.h"

#include "model/TrovemarkUtils.h"

#include "TrovemarkUtils/TrovemarkUtils.h"

#include <CoreServices/Files.h>
#include <Errors.h>

namespace mainwindow {

RecoverTrashTask::RecoverTrashTask(Key key, void *handle) : BackgroundTask(key, handle) {
    connect(this, &BackgroundTask::Completed, this, &RecoverTrashTask::Event_Completed);
}

std::shared_ptr<RecoverTrashTask> RecoverTrashTask::CreateNewTask(const std::shared_ptr<framework::FileItem> &item) {
    return New<RecoverTrashTask>(model::TrovemarkUtils::TrashInBackground(item));
}

std::string RecoverTrashTask::DestinationPath() const {
    // A missing function surfaces as FunctionNotFoundException, which is left to the caller; a
    // null path becomes an empty string.
    const char *path = TM_SOFT(model::TrovemarkUtils::Library(), GetPathForTrashedItem)(myReference);
    return path ? path : "";
}

int32_t RecoverTrashTask::Error() const {
    try {
        return TM_SOFT(model::TrovemarkUtils::Library(), GetErrorForTrashedItem)(myReference);
    } catch (const framework::FunctionNotFoundException &) {
        return ioErr;  // a library without it still tells that the move failed
    }
}

void RecoverTrashTask::Event_Completed(bool ok) {
    bool arrived = false;
    try {
        arrived = ArrivedInTrash(ok, DestinationPath());
    } catch (const framework::FunctionNotFoundException &) {
        // Not known to have arrived: the copy and its entry folder stay.
    }
    MainWin::Shared().HandleItemTrashed(arrived);
}

}  // namespace mainwindow
