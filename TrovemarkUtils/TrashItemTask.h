// Moves an item to the Trash of its volume in the background.
#pragma once

#include "BackgroundTask.h"

#include <CoreServices/Files.h>

#include <string>

class TrashItemTask : public BackgroundTask {
public:
    TrashItemTask(std::string path, Callback callback);
    ~TrashItemTask() override;
    bool PerformTask() override;
    // Where the item now lies in the Trash; empty until the work has stored it.
    const std::string &DestinationPath() const { return myDestinationPath; }
    // Why the move failed; noErr until the work has stored it, and after a success.
    OSStatus Error() const { return myError; }

private:
    std::string mySourcePath;
    std::string myDestinationPath;
    OSStatus myError = noErr;
};
