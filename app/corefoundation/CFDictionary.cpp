/*
 * Builds and queries immutable Core Foundation dictionaries of wrapped objects. Create checks the
 * key and value lists, turns each into a block of raw references and hands both to
 * CFDictionaryCreate with Core Foundation's standard object callbacks, which are read as exported
 * data symbols. Lookups answer new unowned wrappers made by NewObject, and every query answers
 * nil, false or 0 for a wrapper of nothing.
 */
#include "CFDictionary.h"

#include "CarbonBinding.h"

#include <Errors.h>
#include <MemoryBlock.h>

namespace CoreFoundation {

using framework::MemoryBlock;

CFDictionary::CFDictionary(const CFTypeList &keys, const CFTypeList &values) : CFType(Create(keys, values), true) {}

CFDictionary::CFDictionary(const std::shared_ptr<CFDictionary> &source)
    : CFType(source ? BY_NAME(CFDictionaryCreateCopy)(nullptr, static_cast<CFDictionaryRef>(source->Reference())) : nullptr, true) {}

CFDictionaryRef CFDictionary::Create(const CFTypeList &keys, const CFTypeList &values) {
    if (keys.size() != values.size()) throw framework::OutOfBoundsException();
    // An empty dictionary needs no reference blocks, so null arrays with a count of 0 are passed.
    if (keys.empty())
        return BY_NAME(CFDictionaryCreate)(nullptr, nullptr, nullptr, 0, KeyCallbacks(), ValueCallbacks());
    // Both blocks stay alive until CFDictionaryCreate returns, and with the standard callbacks the
    // dictionary retains each key and value itself.
    MemoryBlock keyBlock = ReferencesOf(keys);
    MemoryBlock valueBlock = ReferencesOf(values);
    return BY_NAME(CFDictionaryCreate)(nullptr, Slots(keyBlock), Slots(valueBlock), static_cast<CFIndex>(keys.size()),
                                       KeyCallbacks(), ValueCallbacks());
}

const CFDictionaryKeyCallBacks *CFDictionary::KeyCallbacks() {
    // The callback structure is an exported constant, so its address is looked up by name rather
    // than linked.
    return static_cast<const CFDictionaryKeyCallBacks *>(DefaultCallbacks("kCFTypeDictionaryKeyCallBacks"));
}

const CFDictionaryValueCallBacks *CFDictionary::ValueCallbacks() {
    return static_cast<const CFDictionaryValueCallBacks *>(DefaultCallbacks("kCFTypeDictionaryValueCallBacks"));
}

CFTypeID CFDictionary::ClassID() {
    static const CFTypeID id(CFDictionaryGetTypeID());
    return id;
}

std::shared_ptr<CFType> CFDictionary::Value(const std::shared_ptr<CFType> &key) const {
    if (IsNULL() || !key) return nullptr;
    const void *value = nullptr;
    // GetValueIfPresent is used so that an absent key answers nil without testing the value it
    // writes.
    if (!BY_NAME(CFDictionaryGetValueIfPresent)(Held<CFDictionaryRef>(), key->Reference(), &value)) return nullptr;
    return NewObject(value, false, 0);
}

bool CFDictionary::HasKey(const std::shared_ptr<CFType> &key) const {
    return !IsNULL() && key && BY_NAME(CFDictionaryContainsKey)(Held<CFDictionaryRef>(), key->Reference());
}

bool CFDictionary::HasValue(const std::shared_ptr<CFType> &value) const {
    return !IsNULL() && value && BY_NAME(CFDictionaryContainsValue)(Held<CFDictionaryRef>(), value->Reference());
}

CFTypeList CFDictionary::Keys() const {
    CFTypeList keys;
    const int32_t count = Count();
    if (count <= 0) return keys;
    // One pointer-sized slot per key: for a count of 3, three slots.
    MemoryBlock block(count * MemoryBlock::kPointerSize);
    // The values argument is null, so only the keys are copied out.
    BY_NAME(CFDictionaryGetKeysAndValues)(Held<CFDictionaryRef>(), Slots(block), nullptr);
    // Each key is read from slot i and wrapped without ownership, since the dictionary still holds
    // it.
    for (int32_t i = 0; i < count; ++i) keys.push_back(NewObject(block.Pointer(i * MemoryBlock::kPointerSize), false, 0));
    return keys;
}

int32_t CFDictionary::Count() const {
    return IsNULL() ? 0 : static_cast<int32_t>(BY_NAME(CFDictionaryGetCount)(Held<CFDictionaryRef>()));
}

}  // namespace CoreFoundation
