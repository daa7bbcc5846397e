// Deletes a folder tree in the background; always reports success.
#pragma once

#include "BackgroundTask.h"

#include <string>

class DeleteDirectoryTask : public BackgroundTask {
public:
    DeleteDirectoryTask(std::string path, Callback callback);
    ~DeleteDirectoryTask() override;
    bool PerformTask() override;

private:
    std::string myPath;
};
