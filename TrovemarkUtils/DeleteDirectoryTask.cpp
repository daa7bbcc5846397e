/*
 * Deletes the tree at its path on the worker; the deletion reports nothing, so the task always
 * answers success.
 */
#include "DeleteDirectoryTask.h"

#include "Utility.h"

DeleteDirectoryTask::DeleteDirectoryTask(std::string path, Callback callback)
    : BackgroundTask(callback), myPath(std::move(path)) {}

DeleteDirectoryTask::~DeleteDirectoryTask() { Finish(); }

bool DeleteDirectoryTask::PerformTask() {
    Utility::DeleteDirectory(myPath);
    return true;
}
