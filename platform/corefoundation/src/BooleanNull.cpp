// The two booleans and the null object: immortal singletons, compared by identity.
#include "Constant.h"
#include "Runtime.h"

#include <CoreFoundation/CFNumber.h>

// Each boolean object holds a value fixed at construction and describes itself as "true" or
// "false".
struct __CFBoolean final : cf::CFObject {
    static constexpr CFTypeID kType = cf::kTypeBoolean;
    explicit __CFBoolean(bool v) : CFObject(kType), value(v) {}
    std::string Describe() const override { return value ? "true" : "false"; }
    const bool value;
};

struct __CFNull final : cf::CFObject {
    static constexpr CFTypeID kType = cf::kTypeNull;
    __CFNull() : CFObject(kType) {}
    std::string Describe() const override { return "<CFNull>"; }
};

namespace {
// The Constant storage makes these three objects immortal; the exported references point straight
// at them, so identity comparison works.
cf::Constant<__CFBoolean> trueObject(true);
cf::Constant<__CFBoolean> falseObject(false);
cf::Constant<__CFNull> nullObject;
}  // namespace

extern "C" {

const CFBooleanRef kCFBooleanTrue = &trueObject.object;
const CFBooleanRef kCFBooleanFalse = &falseObject.object;
const CFNullRef kCFNull = &nullObject.object;

CFTypeID CFBooleanGetTypeID(void) { return cf::kTypeBoolean; }

// The stored value is read only when the cast to a boolean succeeds; otherwise the result is
// false.
Boolean CFBooleanGetValue(CFBooleanRef boolean) {
    auto *b = cf::As<__CFBoolean>(boolean);
    return b && b->value;
}

CFTypeID CFNullGetTypeID(void) { return cf::kTypeNull; }

}  // extern "C"
