// Core Foundation dictionaries of Core Foundation objects, compared by Core Foundation
// equality. Keys and values handed out are new wrappers of the immutable class for their type.
#pragma once

#include "CFType.h"

#include <CoreFoundation/CFDictionary.h>

namespace CoreFoundation {

class CFDictionary : public CFType, public CFPropertyList {
public:
    using CFType::CFType;
    // The i-th key is paired with the i-th value. OutOfBoundsException when the lists differ
    // in length, NilObjectException for a nil key or value.
    CFDictionary(const CFTypeList &keys, const CFTypeList &values);
    // An immutable copy; a nil source gives a wrapper of nothing.
    explicit CFDictionary(const std::shared_ptr<CFDictionary> &source);

    static CFTypeID ClassID();

    // Nil when the key is nil or absent, and for a wrapper of nothing.
    std::shared_ptr<CFType> Value(const std::shared_ptr<CFType> &key) const;
    bool HasKey(const std::shared_ptr<CFType> &key) const;
    bool HasValue(const std::shared_ptr<CFType> &value) const;
    CFTypeList Keys() const;  // in the order Core Foundation reports them
    int32_t Count() const;   // 0 for a wrapper of nothing
    CFTypeRef PropertyListReference() const override { return Reference(); }

protected:
    CFTypeID Event_ClassID() const override { return ClassID(); }
    static CFDictionaryRef Create(const CFTypeList &keys, const CFTypeList &values);
    // The standard key and value callbacks for Core Foundation objects.
    static const CFDictionaryKeyCallBacks *KeyCallbacks();
    static const CFDictionaryValueCallBacks *ValueCallbacks();

private:
    static const void *DefaultCallbacks(const QString &symbol) { return CarbonDataPointer(symbol); }
};

}  // namespace CoreFoundation
