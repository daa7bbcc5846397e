// The deletion of one entry folder after its copy went back to the Trash, on a worker thread
// of the library; its completion goes to the main window's HandleItemDeleted.
#pragma once

#include "model/BackgroundTask.h"

#include <FileItem.h>

#include <memory>

namespace mainwindow {

class RecoverDeleteTask : public model::BackgroundTask {
    Q_OBJECT

public:
    RecoverDeleteTask(Key key, void *handle);

    // Starts the deletion of the folder and everything in it; nil when the library refused.
    static std::shared_ptr<RecoverDeleteTask> CreateNewTask(const std::shared_ptr<framework::FileItem> &folder);

private:
    void Event_Completed(bool ok);
};

}  // namespace mainwindow
