// The main application's object layer over Core Foundation: one wrapper class per Core
// Foundation type, each holding one reference and owning exactly one retain of it.
//
// Binding: most Core Foundation functions are looked up by name in "Carbon.framework" at every
// call (BY_NAME in CarbonBinding.h), after the operation's own checks, so a missing function
// raises framework::FunctionNotFoundException where it was needed; the type identifiers and a
// few others are linked when the program loads.
#pragma once

#include <CoreFoundation/CFBase.h>

#include <MemoryBlock.h>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace CoreFoundation {

class CFType;

// A Core Foundation type identifier; 0 stands for no type.
struct CFTypeID {
    explicit CFTypeID(uint32_t typeValue = 0) : value(typeValue) {}
    bool operator==(const CFTypeID &other) const = default;
    uint32_t value;
};

// Core Foundation's own range, so that it crosses to the library unchanged.
using CFRange = ::CFRange;
using ::CFRangeMake;

// The framework's list of wrappers.
using CFTypeList = std::vector<std::shared_ptr<CFType>>;

// What can be a property-list value: the one reference the object stands for.
class CFPropertyList {
public:
    virtual ~CFPropertyList() = default;
    virtual CFTypeRef PropertyListReference() const = 0;
};

// The objects' references in pointer-sized slots, for Core Foundation to read as a C array.
// NilObjectException for a nil object.
framework::MemoryBlock ReferencesOf(const CFTypeList &objects);
inline const void **Slots(framework::MemoryBlock &block) { return reinterpret_cast<const void **>(block.Data()); }

// The address of a data symbol that Core Foundation exports, found through the Carbon
// bundle; null when it exports none of that name. NilObjectException when the Carbon
// bundle could not be made.
const void *CarbonDataPointer(const QString &name);
// The object reference stored at such a symbol, or null.
CFTypeRef CarbonObject(const QString &name);

}  // namespace CoreFoundation
