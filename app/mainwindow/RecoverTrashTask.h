// The move of one preserved copy back to the Trash, on a worker thread of the library; its
// completion goes to the main window's HandleItemTrashed.
#pragma once

#include "model/BackgroundTask.h"

#include <FileItem.h>

#include <memory>
#include <string>

namespace mainwindow {

class RecoverTrashTask : public model::BackgroundTask {
    Q_OBJECT

public:
    RecoverTrashTask(Key key, void *handle);

    // Starts the move of the item; nil when the library refused.
    static std::shared_ptr<RecoverTrashTask> CreateNewTask(const std::shared_ptr<framework::FileItem> &item);

    // Where the item arrived in the Trash, as the system's bytes; empty when the move gave no path.
    std::string DestinationPath() const;
    // Why the item did not arrive, as the library's file error; 0 when it arrived.
    int32_t Error() const;

private:
    // Success only when the item really arrived: the move said so and its path holds it.
    void Event_Completed(bool ok);
};

}  // namespace mainwindow
