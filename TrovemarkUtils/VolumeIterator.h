// Walks the mounted volumes other than the startup volume that have free space, a Trash
// folder of the current user (made when missing) and a file URL. Each volume is asked on a
// worker (VolumeQuestion): one that does not answer in time is left out of the walk.
#pragma once

#include "VolumeQuestion.h"

#include <CoreServices/Files.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class VolumeIterator {
public:
    VolumeIterator() = default;

    // Steps to the next qualifying volume; false when the volumes are exhausted.
    bool Next();
    std::string VolumePath() const { return myPath; }
    int16_t VolumeRefNum() const { return myRefNum; }
    // The volumes the walk left out so far because they had not answered in time, with the
    // questions still asked of them.
    const std::vector<std::pair<int16_t, VolumeQuestion>> &LeftOut() const { return myLeftOut; }

private:
    int32_t myIndex = 1;
    std::string myPath;
    int16_t myRefNum = 0;
    std::vector<std::pair<int16_t, VolumeQuestion>> myLeftOut;
};
