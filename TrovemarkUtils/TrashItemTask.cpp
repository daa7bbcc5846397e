/*
 * Trashes its item on the worker, storing the new path and status that the getters read
 * afterwards.
 */
#include "TrashItemTask.h"

#include "Utility.h"

TrashItemTask::TrashItemTask(std::string path, Callback callback)
    : BackgroundTask(callback), mySourcePath(std::move(path)) {}

TrashItemTask::~TrashItemTask() { Finish(); }

bool TrashItemTask::PerformTask() { return Utility::TrashItem(mySourcePath, myDestinationPath, &myError); }
