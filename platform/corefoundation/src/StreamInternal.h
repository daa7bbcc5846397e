// What the property-list writer needs of a write stream beyond the public calls.
#pragma once

#include <CoreFoundation/CFStream.h>

namespace cf {

// Flushes what was written to the disk (fsync), so that a full disk is found before the
// writer reports success; false, and the stream failed, when it cannot.
bool FlushWriteStream(CFWriteStreamRef stream);
// Marks the stream failed, so that closing it leaves the old file as it was.
void AbandonWriteStream(CFWriteStreamRef stream);

}  // namespace cf
