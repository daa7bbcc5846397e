/*
 * Implements CFUUID as a CF object wrapping a 16-byte uuid_t. Values come from libuuid's
 * generator, from parsing 36-character text or from copying a CFUUIDBytes. Equality and hashing
 * both use the raw bytes. The uppercase text from Describe also serves as the result of
 * CFUUIDCreateString. The allocator arguments are ignored.
 */
#include "Runtime.h"
#include "StringInternal.h"
#include "Support.h"

#include <CoreFoundation/CFUUID.h>

#include <uuid/uuid.h>

#include <cstring>

using cf::As;

struct __CFUUID final : cf::CFObject {
    static constexpr CFTypeID kType = cf::kTypeUUID;
    explicit __CFUUID(const uuid_t value) : CFObject(kType) { std::memcpy(bytes, value, sizeof bytes); }

    bool Equal(const CFObject &other) const override {
        // Equality is a comparison of the 16 raw bytes, which matches the byte hash below.
        return std::memcmp(bytes, static_cast<const __CFUUID &>(other).bytes, sizeof bytes) == 0;
    }
    CFHashCode Hash() const override { return cf::HashBytes(bytes, sizeof bytes); }
    std::string Describe() const override {
        // 36 characters of hyphenated hex plus the terminating NUL.
        char text[37];
        uuid_unparse_upper(bytes, text);
        return text;
    }

    uuid_t bytes;
};

extern "C" {

CFTypeID CFUUIDGetTypeID(void) { return cf::kTypeUUID; }

CFUUIDRef CFUUIDCreate(CFAllocatorRef) {
    uuid_t value;
    uuid_generate(value);
    return new __CFUUID(value);
}

CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef, CFStringRef uuidStr) {
    auto text = cf::UTF8(uuidStr);
    uuid_t value;
    // Nothing is created when the string gives no UTF-8 text, is not exactly 36 characters long or
    // fails uuid_parse.
    if (!text || text->size() != 36 || uuid_parse(text->c_str(), value) != 0) return nullptr;
    return new __CFUUID(value);
}

CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef, CFUUIDBytes bytes) {
    // The sizes must match for the byte copy into uuid_t to be exact.
    static_assert(sizeof(CFUUIDBytes) == sizeof(uuid_t));
    uuid_t value;
    std::memcpy(value, &bytes, sizeof value);
    return new __CFUUID(value);
}

CFStringRef CFUUIDCreateString(CFAllocatorRef, CFUUIDRef uuid) {
    auto *u = As<__CFUUID>(uuid);
    return u ? cf::CreateString(u->Describe()) : nullptr;
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid) {
    // Zeroed, so anything that As does not accept as a UUID yields all-zero bytes.
    CFUUIDBytes out{};
    if (auto *u = As<__CFUUID>(uuid)) std::memcpy(&out, u->bytes, sizeof out);
    return out;
}

}  // extern "C"
