/*
 * Makes Core Foundation arrays that change in place, either empty or copied from a list of wrapped
 * objects, and sets or appends values that must not be nil.
 */
#include "CFMutableArray.h"

#include "MutableCopy.h"

#include <Errors.h>

namespace CoreFoundation {

CFMutableArray::CFMutableArray(int32_t capacity)
    : CFArray(CFArrayCreateMutable(nullptr, capacity, DefaultCallbacks()), true) {}

CFMutableArray::CFMutableArray(const CFTypeList &values)
    : CFArray(MutableCopy(Create(values), CFArrayCreateMutableCopy), true) {}

void CFMutableArray::SetValue(int32_t index, const std::shared_ptr<CFType> &value) {
    // The index is checked before the reference is taken, so a bad index raises whatever the
    // value.
    CheckIndex(index);
    CFArraySetValueAtIndex(Held<CFMutableArrayRef>(), index, framework::NotNil(value).Reference());
}

void CFMutableArray::Append(const std::shared_ptr<CFType> &value) {
    CFArrayAppendValue(Held<CFMutableArrayRef>(), framework::NotNil(value).Reference());
}

}  // namespace CoreFoundation
