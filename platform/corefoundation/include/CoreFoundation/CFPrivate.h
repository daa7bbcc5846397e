// Queries of this stand-in that the platform does not publish.
#pragma once
#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

/* True for a string, array, dictionary or data object made in its mutable form. */
CF_EXPORT Boolean _CFIsMutable(CFTypeRef cf);

CF_EXTERN_C_END
