/*
 * Wraps the library's background deletion of one entry folder in a task, and on completion,
 * successful or not, tells the shared main window through HandleItemDeleted that this deletion
 * step is over.
 */
#include "RecoverDeleteTask.h"

#include "MainWin.h"

#include "model/TrovemarkUtils.h"

namespace mainwindow {

RecoverDeleteTask::RecoverDeleteTask(Key key, void *handle) : BackgroundTask(key, handle) {
    connect(this, &BackgroundTask::Completed, this, &RecoverDeleteTask::Event_Completed);
}

std::shared_ptr<RecoverDeleteTask> RecoverDeleteTask::CreateNewTask(const std::shared_ptr<framework::FileItem> &folder) {
    return New<RecoverDeleteTask>(model::TrovemarkUtils::DeleteInBackground(folder));
}

// Whatever the deletion achieved, the run goes on.
void RecoverDeleteTask::Event_Completed(bool) { MainWin::Shared().HandleItemDeleted(); }

}  // namespace mainwindow
