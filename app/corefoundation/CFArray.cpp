#include "CFArray.h"

#include "CarbonBinding.h"

#include <Errors.h>

namespace CoreFoundation {

CFArray::CFArray(const CFTypeList &values) : CFType(Create(values), true) {}

CFArrayRef CFArray::Create(const CFTypeList &values) {
    std::optional<framework::MemoryBlock> references = GetValuesAsCArray(values);
    // An empty list passes a null pointer together with a count of 0, so CFArrayCreate gets no
    // slots to read.
    const void **cArray = references ? Slots(*references) : nullptr;
    return BY_NAME(CFArrayCreate)(nullptr, cArray, static_cast<CFIndex>(values.size()), DefaultCallbacks());
}

std::optional<framework::MemoryBlock> CFArray::GetValuesAsCArray(const CFTypeList &values) {
    if (values.empty()) return std::nullopt;
    return ReferencesOf(values);
}

const CFArrayCallBacks *CFArray::DefaultCallbacks() {
    return static_cast<const CFArrayCallBacks *>(CarbonDataPointer("kCFTypeArrayCallBacks"));
}

CFTypeID CFArray::ClassID() {
    // Looked up once, on the first call, and reused after that.
    static const CFTypeID id(CFArrayGetTypeID());
    return id;
}

std::shared_ptr<CFArray> CFArray::Clone() const {
    return std::make_shared<CFArray>(BY_NAME(CFArrayCreateCopy)(nullptr, Held<CFArrayRef>()), true);
}

void CFArray::CheckIndex(int32_t index) const {
    if (index < 0 || index >= Count()) throw framework::OutOfBoundsException();
}

std::shared_ptr<CFType> CFArray::Value(int32_t index) const {
    CheckIndex(index);
    return NewObject(BY_NAME(CFArrayGetValueAtIndex)(Held<CFArrayRef>(), index), false, 0);
}

int32_t CFArray::Count() const {
    // A wrapper of nothing counts 0, so CheckIndex rejects every index on it.
    return IsNULL() ? 0 : static_cast<int32_t>(BY_NAME(CFArrayGetCount)(Held<CFArrayRef>()));
}

}  // namespace CoreFoundation
