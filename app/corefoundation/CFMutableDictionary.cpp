/*
 * Makes Core Foundation dictionaries that change in place and sets, removes or clears their
 * entries. Lists are first built into an immutable dictionary and then copied mutably; a nil
 * source gives a wrapper of nothing, not an empty dictionary.
 */
#include "CFMutableDictionary.h"

#include "CarbonBinding.h"
#include "MutableCopy.h"

namespace CoreFoundation {

CFMutableDictionary::CFMutableDictionary()
    : CFDictionary(BY_NAME(CFDictionaryCreateMutable)(nullptr, 0, KeyCallbacks(), ValueCallbacks()), true) {}

CFMutableDictionary::CFMutableDictionary(const std::shared_ptr<CFDictionary> &source)
    : CFDictionary(source ? BY_NAME(CFDictionaryCreateMutableCopy)(nullptr, 0, static_cast<CFDictionaryRef>(source->Reference())) : nullptr,
                   true) {}

CFMutableDictionary::CFMutableDictionary(const CFTypeList &keys, const CFTypeList &values)
    : CFDictionary(MutableCopy(Create(keys, values), CFDictionaryCreateMutableCopy), true) {}

void CFMutableDictionary::Clear() {
    if (!IsNULL()) BY_NAME(CFDictionaryRemoveAllValues)(Held<CFMutableDictionaryRef>());
}

void CFMutableDictionary::Remove(const std::shared_ptr<CFType> &key) {
    // The key is matched by Core Foundation equality, not by wrapper identity.
    if (!IsNULL() && key) BY_NAME(CFDictionaryRemoveValue)(Held<CFMutableDictionaryRef>(), key->Reference());
}

void CFMutableDictionary::SetValue(const std::shared_ptr<CFType> &key, const std::shared_ptr<CFType> &value) {
    // With a key already present, CFDictionarySetValue replaces its value, so the count stays the
    // same.
    if (!IsNULL() && key && value)
        BY_NAME(CFDictionarySetValue)(Held<CFMutableDictionaryRef>(), key->Reference(), value->Reference());
}

}  // namespace CoreFoundation
