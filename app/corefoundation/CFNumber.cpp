/*
 * Converts framework variants to Core Foundation numbers and back through an 8-byte buffer that
 * Core Foundation reads from and writes into. Create picks the number type from the variant's
 * kind, and Value picks the narrowest exact read type from the held type with ReadType. The
 * fixed-type accessors let Core Foundation convert, even when the result is not exact. The three
 * special values are read once from exported constants.
 */
#include "CFNumber.h"

#include "CarbonBinding.h"

#include <CoreFoundation/CFNumber.h>

#include <Errors.h>

#include <cstring>

namespace CoreFoundation {
namespace {

using framework::Variant;

// What Core Foundation writes numbers into and reads them from: 8 bytes, zero at first.
struct Buffer {
    // Eight bytes fit the widest type used, a 64-bit integer or double, and alignas(8) keeps both
    // aligned.
    alignas(8) unsigned char bytes[8] = {};
    template <class T> T As() const {
        T value;
        // memcpy avoids type punning, so reading the bytes as any of the stored types is well
        // defined.
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    template <class T> void Put(T value) { std::memcpy(bytes, &value, sizeof value); }
};

Buffer FromVariant(const Variant &value, CFNumberType &type) {
    Buffer buffer;
    switch (value.Type()) {
    case Variant::Kind::Double: buffer.Put(value.Value<double>()); type = kCFNumberFloat64Type; break;
    case Variant::Kind::Single: buffer.Put(value.Value<float>()); type = kCFNumberFloat32Type; break;
    case Variant::Kind::Int32: buffer.Put(value.Value<int32_t>()); type = kCFNumberSInt32Type; break;
    case Variant::Kind::Int64: buffer.Put(value.Value<int64_t>()); type = kCFNumberSInt64Type; break;
    // Any other kind raises here, before a type is chosen or Core Foundation is called.
    default: throw framework::TypeMismatchException();
    }
    return buffer;
}

CFNumberRef Create(const Variant &value) {
    CFNumberType type;
    const Buffer buffer = FromVariant(value, type);  // the kind is tested before any lookup
    // CFNumberCreate reads the buffer as the chosen type, so the buffer's type and the type
    // argument have to match.
    return BY_NAME(CFNumberCreate)(nullptr, type, buffer.bytes);
}

// The type a held number is read as to keep it exact. Long, CFIndex and NSInteger are 64 bits
// wide here, so they read as 64-bit integers.
CFNumberType ReadType(CFNumberType held) {
    switch (held) {
    case kCFNumberFloat32Type:
    // Float and Float32 are both 32 bits wide, so they read as Float32.
    case kCFNumberFloatType: return kCFNumberFloat32Type;
    case kCFNumberSInt8Type:
    case kCFNumberSInt16Type:
    case kCFNumberSInt32Type:
    case kCFNumberCharType:
    case kCFNumberShortType:
    case kCFNumberIntType: return kCFNumberSInt32Type;
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType: return kCFNumberSInt64Type;
    // Float64, double, CGFloat and every other type read as a 64-bit float.
    default: return kCFNumberFloat64Type;
    }
}

// The number converted to the type, whether exactly or not; zero for a wrapper of nothing.
Buffer ReadAs(const CFType &number, CFNumberType type) {
    Buffer buffer;
    // A wrapper of nothing leaves the buffer zero, so every accessor answers 0 for it.
    if (!number.IsNULL()) BY_NAME(CFNumberGetValue)(static_cast<CFNumberRef>(number.Reference()), type, buffer.bytes);
    return buffer;
}

}  // namespace

CFNumber::CFNumber(const Variant &value) : CFType(Create(value), true) {}

CFTypeID CFNumber::ClassID() {
    static const CFTypeID id(CFNumberGetTypeID());
    return id;
}

int32_t CFNumber::IntegerValue() const { return ReadAs(*this, kCFNumberSInt32Type).As<int32_t>(); }

double CFNumber::DoubleValue() const { return ReadAs(*this, kCFNumberDoubleType).As<double>(); }

int64_t CFNumber::Int64Value() const { return ReadAs(*this, kCFNumberSInt64Type).As<int64_t>(); }

bool CFNumber::IsFloat() const {
    return !IsNULL() && BY_NAME(CFNumberIsFloatType)(Held<CFNumberRef>());
}

int32_t CFNumber::Type() const {
    return IsNULL() ? 0 : static_cast<int32_t>(BY_NAME(CFNumberGetType)(Held<CFNumberRef>()));
}

Variant CFNumber::Value() const {
    if (IsNULL()) return {};
    const auto number = Held<CFNumberRef>();
    // For example, a number held as SInt16 with value 5 reads as SInt32 and comes back as an int32
    // variant of 5.
    const CFNumberType type = ReadType(BY_NAME(CFNumberGetType)(number));
    Buffer buffer;
    // CFNumberGetValue answers false when the read is not exact, and Value then gives an empty
    // variant.
    if (!BY_NAME(CFNumberGetValue)(number, type, buffer.bytes)) return {};
    switch (type) {
    // A single float is widened to a double, so 1.5 held as Float32 comes back as the double 1.5.
    case kCFNumberFloat32Type: return static_cast<double>(buffer.As<float>());
    case kCFNumberSInt32Type: return buffer.As<int32_t>();
    case kCFNumberSInt64Type: return buffer.As<int64_t>();
    default: return buffer.As<double>();
    }
}

std::shared_ptr<CFNumber> CFNumber::SpecialValue(const QString &name) {
    const CFTypeRef number = CarbonObject(name);
    // A constant that is not found gives nil; one that is found is not owned, so the flag is
    // false.
    return number ? std::make_shared<CFNumber>(number, false) : nullptr;
}

std::shared_ptr<CFNumber> CFNumber::NaN() {
    // The function-local static looks the constant up only on the first call and shares the same
    // wrapper after that.
    static const std::shared_ptr<CFNumber> value = SpecialValue("kCFNumberNaN");
    return value;
}

std::shared_ptr<CFNumber> CFNumber::PositiveInfinity() {
    static const std::shared_ptr<CFNumber> value = SpecialValue("kCFNumberPositiveInfinity");
    return value;
}

std::shared_ptr<CFNumber> CFNumber::NegativeInfinity() {
    static const std::shared_ptr<CFNumber> value = SpecialValue("kCFNumberNegativeInfinity");
    return value;
}

}  // namespace CoreFoundation
