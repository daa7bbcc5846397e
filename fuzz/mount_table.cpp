// The mount table (/proc/self/mountinfo's format), as the volume list reads it: each volume
// listed gets a reference number that finds it again.
#include "FuzzSupport.h"

#include "Volumes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    coreservices::SetMountInfoForTesting(std::string(fuzz::Bytes(data, size)));
    FSVolumeRefNum volume = 0;
    for (FSVolumeIndex index = 1;
         FSGetVolumeInfo(kFSInvalidVolumeRefNum, index, &volume, 0, nullptr, nullptr, nullptr) == noErr; ++index) {
        FSVolumeRefNum again = 0;
        if (volume >= 0 || FSGetVolumeInfo(volume, 0, &again, 0, nullptr, nullptr, nullptr) != noErr || again != volume)
            fuzz::Broken("a listed volume without a reference number that finds it");
    }
    return 0;
}
