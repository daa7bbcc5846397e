/*
 * Implements CFDictionary over std::unordered_map, routing hashing, key equality, retain and
 * release through callback tables copied into each dictionary. Entries enter only through Add,
 * which retains key and value, and leave through Replace, Remove or Clear, which release what was
 * retained; the destructor clears. Mutating functions go through cf::AsMutable and do nothing on
 * an immutable or wrong-typed reference, while readers go through As and return 0, false or null.
 */
#include "Runtime.h"
#include "Support.h"
#include "TypeCallBacks.h"

#include <CoreFoundation/CFDictionary.h>

#include <functional>
#include <unordered_map>
#include <vector>

using cf::As;

namespace {

// Keys are hashed and compared through the dictionary's key callbacks; without them a
// key is its pointer.
struct KeyHash {
    // Points at the owning dictionary's keyCallBacks member, so it is valid as long as that
    // dictionary lives.
    const CFDictionaryKeyCallBacks *callBacks;
    size_t operator()(const void *key) const {
        return callBacks->hash ? callBacks->hash(key) : std::hash<const void *>{}(key);
    }
};

struct KeyEqual {
    const CFDictionaryKeyCallBacks *callBacks;
    bool operator()(const void *a, const void *b) const { return callBacks->equal ? callBacks->equal(a, b) : a == b; }
};

}  // namespace

struct __CFDictionary final : cf::CFObject {
    static constexpr CFTypeID kType = cf::kTypeDictionary;
    using Map = std::unordered_map<const void *, const void *, KeyHash, KeyEqual>;

    // A null table becomes an all-null one: pointer identity, no retain, no release. The functors
    // take the address of keyCallBacks, which is declared before entries and so is built first.
    __CFDictionary(const CFDictionaryKeyCallBacks *keys, const CFDictionaryValueCallBacks *values, bool mutableDict)
        : CFObject(kType),
          keyCallBacks(keys ? *keys : CFDictionaryKeyCallBacks{}),
          valueCallBacks(values ? *values : CFDictionaryValueCallBacks{}),
          entries(0, KeyHash{&keyCallBacks}, KeyEqual{&keyCallBacks}),
          isMutable(mutableDict) {}
    ~__CFDictionary() override { Clear(); }

    // The retain callback gets a null allocator, and its result is what gets stored, so a copying
    // callback such as CopyStringKey stores a new object.
    const void *TakeKey(const void *k) const { return keyCallBacks.retain ? keyCallBacks.retain(nullptr, k) : k; }
    void GiveKey(const void *k) const {
        if (keyCallBacks.release) keyCallBacks.release(nullptr, k);
    }
    const void *TakeValue(const void *v) const { return valueCallBacks.retain ? valueCallBacks.retain(nullptr, v) : v; }
    void GiveValue(const void *v) const {
        if (valueCallBacks.release) valueCallBacks.release(nullptr, v);
    }
    bool SameValue(const void *a, const void *b) const {
        return valueCallBacks.equal ? valueCallBacks.equal(a, b) : a == b;
    }

    // Callers must first check that the key is absent: emplace leaves an existing entry in place
    // and the newly retained pair would never be released.
    void Add(const void *key, const void *value) { entries.emplace(TakeKey(key), TakeValue(value)); }
    void Replace(Map::iterator at, const void *value) {
        const void *old = at->second;
        // The new value is retained before the old one is released, so setting the same value
        // again never drops it to zero in between.
        at->second = TakeValue(value);
        GiveValue(old);
    }
    void Remove(Map::iterator at) {
        auto [key, value] = *at;
        // Erased before the release, because erase may hash and compare the key, which must still
        // be alive.
        entries.erase(at);
        GiveKey(key);
        GiveValue(value);
    }
    void Clear() {
        // Entries are moved out first, so release callbacks that reach back into this dictionary
        // find it already empty.
        Map old(0, KeyHash{&keyCallBacks}, KeyEqual{&keyCallBacks});
        old.swap(entries);
        for (auto [key, value] : old) GiveKey(key), GiveValue(value);
    }

    // Keys are looked up with the other dictionary's key callbacks, and values compared with this
    // one's value callbacks.
    bool Equal(const CFObject &other) const override {
        auto &o = static_cast<const __CFDictionary &>(other);
        if (entries.size() != o.entries.size()) return false;
        for (auto [key, value] : entries) {
            auto at = o.entries.find(key);
            if (at == o.entries.end() || !SameValue(value, at->second)) return false;
        }
        return true;
    }
    // The count alone keeps equal dictionaries hashing alike whatever their order.
    CFHashCode Hash() const override { return entries.size(); }
    bool IsMutable() const override { return isMutable; }

    const CFDictionaryKeyCallBacks keyCallBacks;
    const CFDictionaryValueCallBacks valueCallBacks;
    Map entries;
    const bool isMutable;
};

namespace {

// Keys come from distinct source entries under the same callbacks, so each Add inserts and retains
// anew.
__CFDictionary *Copy(const __CFDictionary &source, bool isMutable) {
    auto *d = new __CFDictionary(&source.keyCallBacks, &source.valueCallBacks, isMutable);
    for (auto [key, value] : source.entries) d->Add(key, value);
    return d;
}

// Strings are stored as copies, so a later change to a mutable string does not reach the key;
// other types are retained.
const void *CopyStringKey(CFAllocatorRef, const void *key) {
    if (CFGetTypeID(key) == CFStringGetTypeID()) return CFStringCreateCopy(nullptr, static_cast<CFStringRef>(key));
    return CFRetain(key);
}

}  // namespace

extern "C" {

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {
    0, cf::RetainCallBack, cf::ReleaseCallBack, cf::DescriptionCallBack, cf::EqualCallBack, cf::HashCallBack};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {
    0, CopyStringKey, cf::ReleaseCallBack, cf::DescriptionCallBack, cf::EqualCallBack, cf::HashCallBack};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, cf::RetainCallBack, cf::ReleaseCallBack,
                                                                    cf::DescriptionCallBack, cf::EqualCallBack};

CFTypeID CFDictionaryGetTypeID(void) { return cf::kTypeDictionary; }

// A key given twice keeps its first value, as CFDictionaryAddValue does.
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void **keys, const void **values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks *keyCallBacks,
                                   const CFDictionaryValueCallBacks *valueCallBacks) {
    // A negative count, or a positive count with either array null, yields null.
    if (numValues < 0 || (numValues && (!keys || !values))) return nullptr;
    auto *d = new __CFDictionary(keyCallBacks, valueCallBacks, false);
    // Duplicates are decided by the key callbacks: for keys a, b, a2 with a2 equal to a, a keeps
    // its value and a2 is neither stored nor retained.
    for (CFIndex i = 0; i < numValues; ++i)
        if (!d->entries.count(keys[i])) d->Add(keys[i], values[i]);
    return d;
}

CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef, CFDictionaryRef theDict) {
    auto *d = As<__CFDictionary>(theDict);
    return d ? Copy(*d, false) : nullptr;
}

// The capacity is a hint on the platform; dictionaries here grow as needed.
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks *keyCallBacks,
                                                 const CFDictionaryValueCallBacks *valueCallBacks) {
    return new __CFDictionary(keyCallBacks, valueCallBacks, true);
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef theDict) {
    auto *d = As<__CFDictionary>(theDict);
    return d ? Copy(*d, true) : nullptr;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) {
    auto *d = As<__CFDictionary>(theDict);
    return d ? CFIndex(d->entries.size()) : 0;
}

CFIndex CFDictionaryGetCountOfKey(CFDictionaryRef theDict, const void *key) {
    auto *d = As<__CFDictionary>(theDict);
    return d ? CFIndex(d->entries.count(key)) : 0;
}

CFIndex CFDictionaryGetCountOfValue(CFDictionaryRef theDict, const void *value) {
    auto *d = As<__CFDictionary>(theDict);
    if (!d) return 0;
    CFIndex n = 0;
    // A linear scan under the value callbacks; each match adds 1.
    for (auto [key, v] : d->entries) n += d->SameValue(v, value);
    return n;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void *key) {
    return CFDictionaryGetCountOfKey(theDict, key) > 0;
}

Boolean CFDictionaryContainsValue(CFDictionaryRef theDict, const void *value) {
    return CFDictionaryGetCountOfValue(theDict, value) > 0;
}

// value may be null to test presence only; on a miss it is left untouched.
Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void *key, const void **value) {
    auto *d = As<__CFDictionary>(theDict);
    if (!d) return false;
    auto at = d->entries.find(key);
    if (at == d->entries.end()) return false;
    if (value) *value = at->second;
    return true;
}

const void *CFDictionaryGetValue(CFDictionaryRef theDict, const void *key) {
    const void *value = nullptr;
    CFDictionaryGetValueIfPresent(theDict, key, &value);
    return value;
}

// Each non-null array needs room for CFDictionaryGetCount entries; both fill in the same map
// order, so keys[i] pairs with values[i].
void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void **keys, const void **values) {
    auto *d = As<__CFDictionary>(theDict);
    if (!d) return;
    size_t i = 0;
    for (auto [key, value] : d->entries) {
        if (keys) keys[i] = key;
        if (values) values[i] = value;
        ++i;
    }
}

void CFDictionaryApplyFunction(CFDictionaryRef theDict, CFDictionaryApplierFunction applier, void *context) {
    auto *d = As<__CFDictionary>(theDict);
    if (!d || !applier) return;
    // The applier runs inside a range-for over entries, so it must not change this dictionary.
    for (auto [key, value] : d->entries) applier(key, value, context);
}

void CFDictionaryAddValue(CFMutableDictionaryRef theDict, const void *key, const void *value) {
    auto *d = cf::AsMutable<__CFDictionary>(theDict);
    // An existing key keeps its value, and nothing is retained.
    if (d && !d->entries.count(key)) d->Add(key, value);
}

void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void *key, const void *value) {
    auto *d = cf::AsMutable<__CFDictionary>(theDict);
    if (!d) return;
    auto at = d->entries.find(key);
    // An existing key keeps its stored key object; only the value is swapped.
    if (at == d->entries.end())
        d->Add(key, value);
    else
        d->Replace(at, value);
}

void CFDictionaryReplaceValue(CFMutableDictionaryRef theDict, const void *key, const void *value) {
    auto *d = cf::AsMutable<__CFDictionary>(theDict);
    if (!d) return;
    auto at = d->entries.find(key);
    if (at != d->entries.end()) d->Replace(at, value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void *key) {
    auto *d = cf::AsMutable<__CFDictionary>(theDict);
    if (!d) return;
    auto at = d->entries.find(key);
    if (at != d->entries.end()) d->Remove(at);
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef theDict) {
    if (auto *d = cf::AsMutable<__CFDictionary>(theDict)) d->Clear();
}

}  // extern "C"
