// File streams: the only kind of stream the programs use.
#pragma once
#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFURL.h>

CF_EXTERN_C_BEGIN

typedef struct __CFReadStream *CFReadStreamRef;
typedef struct __CFWriteStream *CFWriteStreamRef;

CF_EXPORT CFTypeID CFReadStreamGetTypeID(void);
CF_EXPORT CFTypeID CFWriteStreamGetTypeID(void);
CF_EXPORT CFReadStreamRef CFReadStreamCreateWithFile(CFAllocatorRef alloc, CFURLRef fileURL);
CF_EXPORT Boolean CFReadStreamOpen(CFReadStreamRef stream);
CF_EXPORT CFIndex CFReadStreamRead(CFReadStreamRef stream, UInt8 *buffer, CFIndex bufferLength);
CF_EXPORT void CFReadStreamClose(CFReadStreamRef stream);

/* A write stream on a file writes to a temporary file in the same folder; closing it
   flushes and renames into place, so the old file stays whole on any failure. */
CF_EXPORT CFWriteStreamRef CFWriteStreamCreateWithFile(CFAllocatorRef alloc, CFURLRef fileURL);
CF_EXPORT Boolean CFWriteStreamOpen(CFWriteStreamRef stream);
CF_EXPORT CFIndex CFWriteStreamWrite(CFWriteStreamRef stream, const UInt8 *buffer, CFIndex bufferLength);
CF_EXPORT void CFWriteStreamClose(CFWriteStreamRef stream);
/* Our addition: closes like CFWriteStreamClose and tells whether the file reached its place. */
CF_EXPORT Boolean CFWriteStreamCloseAndCommit(CFWriteStreamRef stream);

CF_EXTERN_C_END
