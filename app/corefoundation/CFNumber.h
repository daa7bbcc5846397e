// Core Foundation numbers, converted from and to the framework's variants, with the special
// values not-a-number and the two infinities.
#pragma once

#include "CFType.h"

#include <Variant.h>

namespace CoreFoundation {

class CFNumber : public CFType, public CFPropertyList {
public:
    using CFType::CFType;
    // A 32- or 64-bit integer or a single or double float; TypeMismatchException for any other kind.
    explicit CFNumber(const framework::Variant &value);

    static std::shared_ptr<CFNumber> NaN();
    static std::shared_ptr<CFNumber> PositiveInfinity();
    static std::shared_ptr<CFNumber> NegativeInfinity();
    static CFTypeID ClassID();

    // Core Foundation's conversion, exact or not; 0 for a wrapper of nothing.
    int32_t IntegerValue() const;
    double DoubleValue() const;
    int64_t Int64Value() const;
    bool IsFloat() const;
    int32_t Type() const;  // Core Foundation's number type
    // The number in the kind that holds it exactly; nil when none does.
    framework::Variant Value() const;
    CFTypeRef PropertyListReference() const override { return Reference(); }

protected:
    CFTypeID Event_ClassID() const override { return ClassID(); }

private:
    static std::shared_ptr<CFNumber> SpecialValue(const QString &name);
};

}  // namespace CoreFoundation
