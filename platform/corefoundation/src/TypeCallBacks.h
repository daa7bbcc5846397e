// The callbacks that make a collection hold Core Foundation objects: retain on entry,
// release on exit, compare with CFEqual and hash with CFHash.
#pragma once

#include <CoreFoundation/CFString.h>

namespace cf {

inline const void *RetainCallBack(CFAllocatorRef, const void *value) { return CFRetain(value); }
inline void ReleaseCallBack(CFAllocatorRef, const void *value) { CFRelease(value); }
inline CFStringRef DescriptionCallBack(const void *value) { return CFCopyDescription(value); }
inline Boolean EqualCallBack(const void *a, const void *b) { return CFEqual(a, b); }
inline CFHashCode HashCallBack(const void *value) { return CFHash(value); }

}  // namespace cf
