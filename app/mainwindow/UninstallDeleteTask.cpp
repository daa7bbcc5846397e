/*
 * Wraps the library's background deletion of one items folder in a task; its completion calls the
 * shared uninstall sheet's DeleteNextFolder, which either starts the next deletion or finishes.
 */
#include "UninstallDeleteTask.h"

#include "UninstallSheet.h"

#include "model/TrovemarkUtils.h"

namespace mainwindow {

std::shared_ptr<UninstallDeleteTask> UninstallDeleteTask::CreateNewTask(const std::shared_ptr<framework::FileItem> &folder) {
    return New<UninstallDeleteTask>(model::TrovemarkUtils::DeleteInBackground(folder));
}

UninstallDeleteTask::UninstallDeleteTask(Key key, void *handle) : BackgroundTask(key, handle) {
    connect(this, &BackgroundTask::Completed, this, &UninstallDeleteTask::Event_Completed);
}

void UninstallDeleteTask::Event_Completed(bool) { UninstallSheet::Shared().DeleteNextFolder(); }

}  // namespace mainwindow
