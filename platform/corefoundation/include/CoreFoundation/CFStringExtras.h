// Case mapping of strings, the system locale, and printing an object's description.
#pragma once
#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFString.h>

CF_EXTERN_C_BEGIN

typedef const struct __CFLocale *CFLocaleRef;

/* The locale-neutral system locale: Unicode's default case mappings. */
CF_EXPORT CFLocaleRef CFLocaleGetSystem(void);
/* In place, one character at a time; unpaired surrogates are kept. */
CF_EXPORT void CFStringUppercase(CFMutableStringRef theString, CFLocaleRef locale);
CF_EXPORT void CFStringLowercase(CFMutableStringRef theString, CFLocaleRef locale);
/* The object's description, and a newline, on the standard error stream. */
CF_EXPORT void CFShow(CFTypeRef obj);

CF_EXTERN_C_END
