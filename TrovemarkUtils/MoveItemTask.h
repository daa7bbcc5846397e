// Moves an item into a folder in the background, never replacing an item there.
#pragma once

#include "BackgroundTask.h"

#include <string>

class MoveItemTask : public BackgroundTask {
public:
    MoveItemTask(std::string source, std::string destination, Callback callback);
    ~MoveItemTask() override;
    bool PerformTask() override;

private:
    std::string mySourcePath;
    std::string myDestinationPath;
};
