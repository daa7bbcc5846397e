// A Core Foundation array that changes in place.
#pragma once

#include "CFArray.h"

namespace CoreFoundation {

class CFMutableArray : public CFArray {
public:
    using CFArray::CFArray;
    explicit CFMutableArray(int32_t capacity);  // empty; 0: no limit
    explicit CFMutableArray(const CFTypeList &values);

    // OutOfBoundsException unless 0 <= index < Count; NilObjectException for a nil value.
    void SetValue(int32_t index, const std::shared_ptr<CFType> &value);
    void Append(const std::shared_ptr<CFType> &value);  // NilObjectException for a nil value
};

}  // namespace CoreFoundation
