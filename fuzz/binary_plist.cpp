// Binary property lists ("bplist00"): offsets, widths, references, counts and cycles all come
// from the input.
#include "PlistRoundTrip.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 6 || std::memcmp(data, "bplist", 6) != 0) return -1;  // the XML reader's inputs
    fuzz::ReadAndRoundTrip(data, size);
    return 0;
}
