// Core Foundation data objects. Bytes go in and come out as copies: no wrapper exposes the
// object's own storage.
#pragma once

#include "CFType.h"

#include <CoreFoundation/CFData.h>

namespace CoreFoundation {

class CFData : public CFType, public CFPropertyList {
public:
    using CFType::CFType;
    // A copy of the block's bytes; no block gives a wrapper of nothing, a block over bare
    // memory (negative size) TypeMismatchException.
    explicit CFData(const framework::MemoryBlock *block);

    static CFTypeID ClassID();

    framework::MemoryBlock Data() const;  // a new block each time; empty for a wrapper of nothing
    CFTypeRef PropertyListReference() const override { return Reference(); }

protected:
    CFTypeID Event_ClassID() const override { return ClassID(); }
    static CFDataRef Create(const framework::MemoryBlock *block);
    CFIndex Length() const;  // 0 for a wrapper of nothing
};

}  // namespace CoreFoundation
