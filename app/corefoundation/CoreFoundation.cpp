/*
 * Turns a bare Core Foundation reference into the wrapper class of its type, and offers helpers
 * that pass wrapper lists as C arrays and read Carbon's exported symbols. NewObject makes sure it
 * owns one retain of a non-null reference, taking one when the reference is borrowed, then hands
 * it to the chosen wrapper as owned, or drops it for booleans. Callers may therefore pass either
 * created or borrowed references.
 */
#include "CoreFoundation.h"

#include "CFArray.h"
#include "CFBoolean.h"
#include "CFBundle.h"
#include "CFData.h"
#include "CFDate.h"
#include "CFDictionary.h"
#include "CFMutableArray.h"
#include "CFMutableData.h"
#include "CFMutableDictionary.h"
#include "CFMutableString.h"
#include "CFNull.h"
#include "CFNumber.h"
#include "CFString.h"
#include "CFURL.h"

#include <CoreFoundation/CFPrivate.h>

#include <Errors.h>

namespace CoreFoundation {
namespace {

// Mutable forms are made only for objects that are mutable: a mutable wrapper of an
// immutable object would change what others hold.
bool WantsMutable(CFTypeRef reference, bool asked) { return asked && _CFIsMutable(reference); }

// Both branches hand over the factory's retain as owned.
template <class Immutable, class Mutable>
std::shared_ptr<CFType> Either(CFTypeRef reference, bool asked) {
    if (WantsMutable(reference, asked)) return std::make_shared<Mutable>(reference, true);
    return std::make_shared<Immutable>(reference, true);
}

}  // namespace

std::shared_ptr<CFType> CFType::NewObject(CFTypeRef reference, bool owned, int32_t mutability) {
    // Null gives a non-nil wrapper of nothing rather than nil.
    if (!reference) return std::shared_ptr<CFType>(new CFType());
    if (!owned) Retain(reference);
    // From here on the factory owns one retain, which the new wrapper takes over.
    const CFTypeID type(CFGetTypeID(reference));
    // For example mutability 1 makes arrays and dictionaries mutable but strings and data
    // immutable; 2 makes all four mutable, each only if the object itself is.
    const bool containers = mutability != 0;
    const bool leaves = mutability == 2;
    if (type == CFArray::ClassID()) return Either<CFArray, CFMutableArray>(reference, containers);
    if (type == CFBoolean::ClassID()) {
        // Booleans come back as shared wrappers, so the factory's retain is dropped; any boolean
        // that is not the true object is answered as false.
        static const std::shared_ptr<CFBoolean> shared = CFBoolean::GetTrue();
        Release(reference);
        return reference == shared->Reference() ? shared : CFBoolean::GetFalse();
    }
    if (type == CFBundle::ClassID()) return std::make_shared<CFBundle>(reference, true);
    if (type == CFData::ClassID()) return Either<CFData, CFMutableData>(reference, leaves);
    if (type == CFDate::ClassID()) return std::make_shared<CFDate>(reference, true);
    if (type == CFDictionary::ClassID()) return Either<CFDictionary, CFMutableDictionary>(reference, containers);
    if (type == CFNumber::ClassID()) return std::make_shared<CFNumber>(reference, true);
    if (type == CFString::ClassID()) return Either<CFString, CFMutableString>(reference, leaves);
    if (type == CFURL::ClassID()) return std::make_shared<CFURL>(reference, true);
    if (type == CFNull::ClassID()) return std::make_shared<CFNull>(reference, true);
    // Any other type gets a plain base wrapper, which adopts the retain without a type check.
    auto plain = std::shared_ptr<CFType>(new CFType());
    plain->AdoptNoVerify(reference, true);
    return plain;
}

framework::MemoryBlock ReferencesOf(const CFTypeList &objects) {
    using framework::MemoryBlock;
    // One pointer-sized slot per object, filled in list order.
    MemoryBlock block(static_cast<int32_t>(objects.size()) * MemoryBlock::kPointerSize);
    for (size_t i = 0; i < objects.size(); ++i)
        block.SetPointer(static_cast<int32_t>(i) * MemoryBlock::kPointerSize, framework::NotNil(objects[i]).Reference());
    return block;
}

const void *CarbonDataPointer(const QString &name) {
    return framework::NotNil(CFBundle::CarbonFramework()).DataPointerNotRetained(name);
}

CFTypeRef CarbonObject(const QString &name) {
    const auto *address = static_cast<const CFTypeRef *>(CarbonDataPointer(name));
    // The symbol's address is read once more to get the object stored there.
    return address ? *address : nullptr;
}

}  // namespace CoreFoundation
