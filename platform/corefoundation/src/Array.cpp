/*
 * Implements arrays as a vector of opaque pointers governed by callbacks copied in at creation. A
 * value enters through Take, which retains it, and leaves through Give, which releases it, while
 * Same decides equality for searching and comparing. The public functions check the type, check
 * mutability with AsMutable for edits, and check ranges with InRange or ValidRange, and they
 * silently do nothing or return null, zero or kCFNotFound when a check fails. Mutators order their
 * steps so that a release callback never sees a half-updated array.
 */
#include "Runtime.h"
#include "Support.h"
#include "TypeCallBacks.h"

#include <CoreFoundation/CFArray.h>

#include <algorithm>
#include <vector>

using cf::As;

struct __CFArray final : cf::CFObject {
    static constexpr CFTypeID kType = cf::kTypeArray;
    __CFArray(const CFArrayCallBacks *cb, bool mutableArray)
        : CFObject(kType), callBacks(cb ? *cb : CFArrayCallBacks{}), isMutable(mutableArray) {}
    ~__CFArray() override {
        // The array's destructor gives back each value it still holds.
        for (const void *v : values) Give(v);
    }

    // The retain callback receives a null allocator, because allocators are ignored here.
    const void *Take(const void *v) const { return callBacks.retain ? callBacks.retain(nullptr, v) : v; }
    void Give(const void *v) const {
        if (callBacks.release) callBacks.release(nullptr, v);
    }
    bool Same(const void *a, const void *b) const { return callBacks.equal ? callBacks.equal(a, b) : a == b; }

    bool Equal(const CFObject &other) const override {
        auto &o = static_cast<const __CFArray &>(other);
        if (values.size() != o.values.size()) return false;
        for (size_t i = 0; i < values.size(); ++i)
            if (!Same(values[i], o.values[i])) return false;
        return true;
    }
    // Only the count enters the hash, so any two arrays that are equal also hash equal; arrays of
    // the same length always collide.
    CFHashCode Hash() const override { return values.size(); }
    bool IsMutable() const override { return isMutable; }

    const CFArrayCallBacks callBacks;
    std::vector<const void *> values;
    const bool isMutable;
};

namespace {

// The copy shares the source's callbacks and takes each value again, so the copy and the source
// own their references separately.
__CFArray *Copy(const __CFArray &source, bool isMutable) {
    auto *a = new __CFArray(&source.callBacks, isMutable);
    for (const void *v : source.values) a->values.push_back(a->Take(v));
    return a;
}

// The array and a valid range of it, or null.
const __CFArray *InRange(CFArrayRef array, CFRange range) {
    auto *a = As<__CFArray>(array);
    return (a && cf::ValidRange(range, CFIndex(a->values.size()))) ? a : nullptr;
}

}  // namespace

extern "C" {

// Version 0 callbacks that retain, release, describe and compare values as objects, for arrays
// that hold objects.
const CFArrayCallBacks kCFTypeArrayCallBacks = {0, cf::RetainCallBack, cf::ReleaseCallBack, cf::DescriptionCallBack,
                                                cf::EqualCallBack};

CFTypeID CFArrayGetTypeID(void) { return cf::kTypeArray; }

CFArrayRef CFArrayCreate(CFAllocatorRef, const void **values, CFIndex numValues, const CFArrayCallBacks *callBacks) {
    // A negative count, or a nonzero count with no values pointer, yields null.
    if (numValues < 0 || (numValues && !values)) return nullptr;
    auto *a = new __CFArray(callBacks, false);
    for (CFIndex i = 0; i < numValues; ++i) a->values.push_back(a->Take(values[i]));
    return a;
}

CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef theArray) {
    auto *a = As<__CFArray>(theArray);
    return a ? Copy(*a, false) : nullptr;
}

// The capacity is a hint on the platform; arrays here grow as needed.
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks *callBacks) {
    return new __CFArray(callBacks, true);
}

CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex, CFArrayRef theArray) {
    auto *a = As<__CFArray>(theArray);
    return a ? Copy(*a, true) : nullptr;
}

CFIndex CFArrayGetCount(CFArrayRef theArray) {
    auto *a = As<__CFArray>(theArray);
    return a ? CFIndex(a->values.size()) : 0;
}

const void *CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
    auto *a = As<__CFArray>(theArray);
    // An index outside the array yields null rather than failing.
    if (!a || idx < 0 || size_t(idx) >= a->values.size()) return nullptr;
    return a->values[size_t(idx)];
}

void CFArrayGetValues(CFArrayRef theArray, CFRange range, const void **values) {
    auto *a = InRange(theArray, range);
    // An invalid range leaves the caller's buffer untouched; otherwise exactly range.length
    // pointers are written.
    if (a && values) std::copy_n(a->values.begin() + range.location, range.length, values);
}

CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef theArray, CFRange range, const void *value) {
    if (auto *a = InRange(theArray, range))
        for (CFIndex i = range.location; i < range.location + range.length; ++i)
            if (a->Same(a->values[size_t(i)], value)) return i;
    return kCFNotFound;
}

Boolean CFArrayContainsValue(CFArrayRef theArray, CFRange range, const void *value) {
    return CFArrayGetFirstIndexOfValue(theArray, range, value) != kCFNotFound;
}

CFIndex CFArrayGetCountOfValue(CFArrayRef theArray, CFRange range, const void *value) {
    auto *a = InRange(theArray, range);
    if (!a) return 0;
    auto first = a->values.begin() + range.location;
    return std::count_if(first, first + range.length, [&](const void *v) { return a->Same(v, value); });
}

void CFArrayApplyFunction(CFArrayRef theArray, CFRange range, CFArrayApplierFunction applier, void *context) {
    auto *a = InRange(theArray, range);
    if (!a || !applier) return;
    for (CFIndex i = range.location; i < range.location + range.length; ++i) applier(a->values[size_t(i)], context);
}

void CFArrayAppendValue(CFMutableArrayRef theArray, const void *value) {
    if (auto *a = cf::AsMutable<__CFArray>(theArray)) a->values.push_back(a->Take(value));
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void *value) {
    auto *a = cf::AsMutable<__CFArray>(theArray);
    // An index equal to the count is allowed and appends the value at the end.
    if (a && idx >= 0 && size_t(idx) <= a->values.size()) a->values.insert(a->values.begin() + idx, a->Take(value));
}

// Setting at the index just past the end appends, as on the platform.
void CFArraySetValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void *value) {
    auto *a = cf::AsMutable<__CFArray>(theArray);
    if (!a || idx < 0 || size_t(idx) > a->values.size()) return;
    // push_back returns void, so returning its call ends the function after an append at index ==
    // count.
    if (size_t(idx) == a->values.size()) return a->values.push_back(a->Take(value));
    const void *old = a->values[size_t(idx)];
    // The new value is taken before the old one is given back, so setting a value at the index it
    // already occupies does not release it before it is retained again.
    a->values[size_t(idx)] = a->Take(value);
    a->Give(old);
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef theArray, CFIndex idx) {
    auto *a = cf::AsMutable<__CFArray>(theArray);
    if (!a || idx < 0 || size_t(idx) >= a->values.size()) return;
    const void *old = a->values[size_t(idx)];
    // The value is erased before it is released, so a release callback already sees the array
    // without it.
    a->values.erase(a->values.begin() + idx);
    a->Give(old);
}

void CFArrayRemoveAllValues(CFMutableArrayRef theArray) {
    auto *a = cf::AsMutable<__CFArray>(theArray);
    if (!a) return;
    std::vector<const void *> old;
    // Swapping empties the array first, so release callbacks that look at it see it already empty.
    old.swap(a->values);
    for (const void *v : old) a->Give(v);
}

void CFArrayAppendArray(CFMutableArrayRef theArray, CFArrayRef otherArray, CFRange otherRange) {
    auto *a = cf::AsMutable<__CFArray>(theArray);
    auto *o = InRange(otherArray, otherRange);
    if (!a || !o) return;
    // The range is copied out before appending, so appending an array to itself reads a stable
    // list while the array's vector grows and reallocates.
    std::vector<const void *> added(o->values.begin() + otherRange.location,
                                    o->values.begin() + otherRange.location + otherRange.length);
    for (const void *v : added) a->values.push_back(a->Take(v));
}

void CFArrayExchangeValuesAtIndices(CFMutableArrayRef theArray, CFIndex idx1, CFIndex idx2) {
    auto *a = cf::AsMutable<__CFArray>(theArray);
    CFIndex n = CFArrayGetCount(theArray);
    if (a && idx1 >= 0 && idx1 < n && idx2 >= 0 && idx2 < n)
        std::swap(a->values[size_t(idx1)], a->values[size_t(idx2)]);
}

void CFArraySortValues(CFMutableArrayRef theArray, CFRange range, CFComparatorFunction comparator, void *context) {
    auto *a = cf::AsMutable<__CFArray>(theArray);
    if (!a || !comparator || !cf::ValidRange(range, CFIndex(a->values.size()))) return;
    auto first = a->values.begin() + range.location;
    // The sort is stable, so values that compare equal keep their order; a value goes before
    // another only when the comparator returns a negative result for the pair.
    std::stable_sort(first, first + range.length,
                     [&](const void *x, const void *y) { return comparator(x, y, context) < 0; });
}

}  // extern "C"
