// Base types and the object protocol of the Core Foundation stand-in.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
// Under C++ these macros give every declaration between them C linkage, so C and C++ callers link
// to the same unmangled symbols. In C they expand to nothing.
#define CF_EXTERN_C_BEGIN extern "C" {
#define CF_EXTERN_C_END }
#else
#define CF_EXTERN_C_BEGIN
#define CF_EXTERN_C_END
#endif
// The symbol is extern with default visibility, so it stays exported even when the library is
// built with hidden visibility as its default.
#define CF_EXPORT extern __attribute__((visibility("default")))

CF_EXTERN_C_BEGIN

typedef unsigned char Boolean;
typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef uint16_t UniChar;
typedef uint32_t UTF32Char;

// CFIndex is signed so that kCFNotFound (-1) and other negative answers fit in the same type as
// counts and indices.
typedef long CFIndex; /* 64-bit on every Linux target we build for */
typedef unsigned long CFTypeID;
typedef unsigned long CFOptionFlags;
typedef unsigned long CFHashCode;

// A span of indices that starts at location and covers length items. {2, 3} covers indices 2, 3
// and 4; a length of 0 covers nothing.
typedef struct {
    CFIndex location;
    CFIndex length;
} CFRange;

static inline CFRange CFRangeMake(CFIndex loc, CFIndex len) {
    CFRange r = {loc, len};
    return r;
}

// Index searches answer this when they find nothing. -1 can never be a real index, so callers test
// for it before they use the result.
enum { kCFNotFound = -1 };

typedef CFIndex CFComparisonResult;
// Comparators answer only these three values: negative when the first argument sorts first, zero
// when the two are equal, positive otherwise.
enum { kCFCompareLessThan = -1, kCFCompareEqualTo = 0, kCFCompareGreaterThan = 1 };

typedef const void *CFTypeRef;
typedef const struct __CFString *CFStringRef;
typedef struct __CFString *CFMutableStringRef;
typedef const struct __CFAllocator *CFAllocatorRef;
typedef const struct __CFNull *CFNullRef;
// A property list is typed only as CFTypeRef, so the compiler accepts any object here. Whether it
// really is a plist type is checked at run time, not at compile time.
typedef CFTypeRef CFPropertyListRef;

// The context pointer is passed through unchanged from the sort or compare call, so a comparator
// can read extra state without globals.
typedef CFComparisonResult (*CFComparatorFunction)(const void *val1, const void *val2, void *context);

/* Allocators exist so that signatures match; every allocator allocates with malloc.
   kCFAllocatorNull means "do not free" where a NoCopy function takes a deallocator. */
CF_EXPORT const CFAllocatorRef kCFAllocatorDefault; /* NULL */
CF_EXPORT const CFAllocatorRef kCFAllocatorSystemDefault;
CF_EXPORT const CFAllocatorRef kCFAllocatorMalloc;
CF_EXPORT const CFAllocatorRef kCFAllocatorNull;

CF_EXPORT CFTypeRef CFRetain(CFTypeRef cf);
CF_EXPORT void CFRelease(CFTypeRef cf);
CF_EXPORT CFIndex CFGetRetainCount(CFTypeRef cf);
CF_EXPORT CFTypeID CFGetTypeID(CFTypeRef cf);
CF_EXPORT Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);
CF_EXPORT CFHashCode CFHash(CFTypeRef cf);
CF_EXPORT CFStringRef CFCopyDescription(CFTypeRef cf);
CF_EXPORT CFStringRef CFCopyTypeIDDescription(CFTypeID type_id);
CF_EXPORT CFAllocatorRef CFGetAllocator(CFTypeRef cf);

// kCFNull is the shared object for "no value" in collections, which can't hold a plain null
// pointer when they use the CF type callbacks.
CF_EXPORT const CFNullRef kCFNull;
CF_EXPORT CFTypeID CFNullGetTypeID(void);

CF_EXTERN_C_END
