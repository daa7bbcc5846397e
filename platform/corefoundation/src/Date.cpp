/*
 * Implements CFDate as an immutable reference-counted object holding one absolute time, in seconds
 * since the reference date that kCFAbsoluteTimeIntervalSince1970 offsets from the Unix epoch.
 * Every accessor reads the time through As, so a null or non-date reference reads as time 0, also
 * in differences and comparisons.
 */
#include "Runtime.h"
#include "Support.h"

#include <CoreFoundation/CFDate.h>

#include <ctime>

using cf::As;

struct __CFDate final : cf::CFObject {
    static constexpr CFTypeID kType = cf::kTypeDate;
    explicit __CFDate(CFAbsoluteTime at) : CFObject(kType), time(at) {}

    bool Equal(const CFObject &other) const override { return time == static_cast<const __CFDate &>(other).time; }
    CFHashCode Hash() const override {
        double t = time == 0 ? 0 : time;  // -0.0 equals 0.0
        return cf::HashBytes(&t, sizeof t);
    }

    const CFAbsoluteTime time;
};

extern "C" {

const CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 978307200.0;
const CFTimeInterval kCFAbsoluteTimeIntervalSince1904 = 3061152000.0;

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // The whole seconds are shifted by the epoch offset before the nanoseconds are added as a
    // fraction.
    return (double(now.tv_sec) - kCFAbsoluteTimeIntervalSince1970) + double(now.tv_nsec) / 1e9;
}

CFTypeID CFDateGetTypeID(void) { return cf::kTypeDate; }

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at) { return new __CFDate(at); }

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef theDate) {
    auto *d = As<__CFDate>(theDate);
    return d ? d->time : 0;
}

CFTimeInterval CFDateGetTimeIntervalSinceDate(CFDateRef theDate, CFDateRef otherDate) {
    return CFDateGetAbsoluteTime(theDate) - CFDateGetAbsoluteTime(otherDate);
}

CFComparisonResult CFDateCompare(CFDateRef theDate, CFDateRef otherDate, void *) {
    CFAbsoluteTime a = CFDateGetAbsoluteTime(theDate), b = CFDateGetAbsoluteTime(otherDate);
    // A NaN on either side fails both tests and so compares equal.
    return a < b ? kCFCompareLessThan : (a > b ? kCFCompareGreaterThan : kCFCompareEqualTo);
}

}  // extern "C"
