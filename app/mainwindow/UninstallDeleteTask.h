// The deletion of one items folder by the library on a worker thread; when the library reports
// completion the uninstall sheet goes on with its next folder, whatever the outcome.
#pragma once

#include "model/BackgroundTask.h"

#include <FileItem.h>

#include <memory>

namespace mainwindow {

class UninstallDeleteTask : public model::BackgroundTask {
    Q_OBJECT

public:
    // Starts deleting the folder and everything in it; nil when the library refused.
    static std::shared_ptr<UninstallDeleteTask> CreateNewTask(const std::shared_ptr<framework::FileItem> &folder);

    UninstallDeleteTask(Key key, void *handle);

private:
    void Event_Completed(bool success);
};

}  // namespace mainwindow
