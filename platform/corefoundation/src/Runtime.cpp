/*
 * Implements the shared base of every object: type names for descriptions, reference release, and
 * the exported CFRetain, CFRelease, CFEqual, CFHash and description functions. Each exported
 * function accepts null and then answers with a neutral value. CFEqual calls the virtual Equal
 * only after checking identity and matching type ids.
 */
#include "Runtime.h"

#include <CoreFoundation/CFString.h>

#include <cstdio>

namespace cf {

const char *TypeName(CFTypeID type) {
    // Indexed by type id, so the order must follow the TypeID enum.
    static const char *const names[kTypeCount] = {
        "<invalid>",  "CFNull",      "CFBoolean",      "CFNumber",        "CFString",
        "CFData",     "CFDate",      "CFArray",        "CFDictionary",    "CFUUID",
        "CFURL",      "CFReadStream", "CFWriteStream", "CFRunLoop",       "CFRunLoopSource",
        "CFRunLoopTimer", "CFMessagePort", "CFNotificationCenter", "CFBundle",
        "CFLocale"};
    return type < kTypeCount ? names[type] : "<unknown>";
}

std::string CFObject::Describe() const {
    char text[64];
    // 64 bytes hold the longest name and a pointer; snprintf cuts anything longer.
    std::snprintf(text, sizeof text, "<%s %p>", TypeName(myType), static_cast<const void *>(this));
    return text;
}

bool CFObject::Release() {
    if (myImmortal) return false;
    // fetch_sub returns the old count, so only the release that takes it from 1 to 0 deletes;
    // acq_rel orders other threads' writes before the destruction.
    if (myCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
    delete this;
    return true;
}

}  // namespace cf

using cf::Object;

extern "C" {

CFTypeRef CFRetain(CFTypeRef ref) {
    if (auto *o = Object(ref)) o->Retain();
    return ref;
}

void CFRelease(CFTypeRef ref) {
    if (auto *o = Object(ref)) o->Release();
}

CFIndex CFGetRetainCount(CFTypeRef ref) {
    auto *o = Object(ref);
    return o ? o->Count() : 0;
}

CFTypeID CFGetTypeID(CFTypeRef ref) {
    auto *o = Object(ref);
    return o ? o->Type() : cf::kNotAType;
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
    // The same reference, two nulls included, is always equal.
    if (a == b) return true;
    auto *x = Object(a);
    auto *y = Object(b);
    if (!x || !y || x->Type() != y->Type()) return false;
    return x->Equal(*y);
}

CFHashCode CFHash(CFTypeRef ref) {
    auto *o = Object(ref);
    return o ? o->Hash() : 0;
}

CFStringRef CFCopyDescription(CFTypeRef ref) {
    auto *o = Object(ref);
    if (!o) return nullptr;
    return CFStringCreateWithCString(nullptr, o->Describe().c_str(), kCFStringEncodingUTF8);
}

CFStringRef CFCopyTypeIDDescription(CFTypeID type) {
    return CFStringCreateWithCString(nullptr, cf::TypeName(type), kCFStringEncodingUTF8);
}

// Every object reports a null allocator.
CFAllocatorRef CFGetAllocator(CFTypeRef) { return nullptr; }

}  // extern "C"
