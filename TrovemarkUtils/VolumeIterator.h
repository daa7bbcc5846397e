// Walks the mounted volumes other than the startup volume that have free space, a Trash
// folder of the current user (made when missing) and a file URL. Each volume is asked on a
// worker (VolumeQuestion): one that does not answer in time is left out of the walk.
#pragma once

#include <CoreServices/Files.h>

#include <cstdint>
#include <string>

class VolumeIterator {
public:
    VolumeIterator() = default;

    // Steps to the next qualifying volume; false when the volumes are exhausted.
    bool Next();
    std::string VolumePath() const { return myPath; }
    int16_t VolumeRefNum() const { return myRefNum; }

private:
    int32_t myIndex = 1;
    std::string myPath;
    int16_t myRefNum = 0;
};
