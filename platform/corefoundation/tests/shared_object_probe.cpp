// A tiny library that links Core Foundation, built twice under two prefixes: each copy answers
// what it sees of the library's constants.
#include <CoreFoundation/CoreFoundation.h>

#define PROBE_JOIN2(a, b) a##b
#define PROBE_JOIN(a, b) PROBE_JOIN2(a, b)
#define PROBE(name) PROBE_JOIN(PROBE_PREFIX, name)
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT const CFBooleanRef *PROBE(TrueAddress)() { return &kCFBooleanTrue; }
PROBE_EXPORT CFBooleanRef PROBE(True)() { return kCFBooleanTrue; }
PROBE_EXPORT const CFRunLoopMode *PROBE(DefaultModeAddress)() { return &kCFRunLoopDefaultMode; }
PROBE_EXPORT CFStringRef PROBE(Literal)() { return CFSTR("one literal for the whole process"); }
