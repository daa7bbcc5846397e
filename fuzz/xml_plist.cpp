// XML property lists as the agent reads settings files and item records: whatever is read
// must be writable again, and what is written must read back.
#include "PlistRoundTrip.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size >= 6 && std::memcmp(data, "bplist", 6) == 0) return -1;  // the binary reader's inputs
    fuzz::ReadAndRoundTrip(data, size);
    return 0;
}
