// Core Foundation arrays of Core Foundation objects. Every element handed out is a new
// wrapper of the immutable class for the element's type.
#pragma once

#include "CFType.h"

#include <CoreFoundation/CFArray.h>

#include <MemoryBlock.h>

#include <optional>

namespace CoreFoundation {

class CFArray : public CFType, public CFPropertyList {
public:
    using CFType::CFType;
    // NilObjectException for a nil element.
    explicit CFArray(const CFTypeList &values);

    static CFTypeID ClassID();

    std::shared_ptr<CFArray> Clone() const;  // an immutable copy
    // OutOfBoundsException unless 0 <= index < Count.
    std::shared_ptr<CFType> Value(int32_t index) const;
    int32_t Count() const;  // 0 for a wrapper of nothing
    CFTypeRef PropertyListReference() const override { return Reference(); }

protected:
    CFTypeID Event_ClassID() const override { return ClassID(); }
    static CFArrayRef Create(const CFTypeList &values);
    // The standard callbacks for arrays of Core Foundation objects: elements are retained.
    static const CFArrayCallBacks *DefaultCallbacks();
    void CheckIndex(int32_t index) const;

private:
    // The elements' references in pointer-sized slots; nothing for an empty list.
    static std::optional<framework::MemoryBlock> GetValuesAsCArray(const CFTypeList &values);
};

}  // namespace CoreFoundation
