/*
 * Moves the source item into the destination folder on the worker and answers whether it moved;
 * destruction waits for the worker first.
 */
#include "MoveItemTask.h"

#include "Utility.h"

MoveItemTask::MoveItemTask(std::string source, std::string destination, Callback callback)
    : BackgroundTask(callback), mySourcePath(std::move(source)), myDestinationPath(std::move(destination)) {}

MoveItemTask::~MoveItemTask() { Finish(); }

bool MoveItemTask::PerformTask() { return Utility::MoveItem(mySourcePath, myDestinationPath); }
