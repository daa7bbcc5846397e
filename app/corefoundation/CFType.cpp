/*
 * Holds the one retain each wrapper owns and answers questions about the held object, with a
 * wrapper of nothing answering 0, empty or doing nothing. Retain and release go through the
 * by-name binding, so a missing function raises where it is called; the destructor catches that
 * exception.
 */
#include "CFType.h"

#include "CFString.h"
#include "CarbonBinding.h"

#include <CoreFoundation/CFStringExtras.h>

#include <Errors.h>

namespace CoreFoundation {

CFType::CFType(CFTypeRef reference, bool owned) { AdoptNoVerify(reference, owned); }

CFType::~CFType() {
    try {
        Release(mRef);
    } catch (const framework::FunctionNotFoundException &) {
        // A destructor cannot raise; without CFRelease the retain is left behind.
    }
}

void CFType::AdoptNoVerify(CFTypeRef reference, bool owned) {
    // A borrowed reference gets its own retain here, so the destructor's single release balances
    // either way.
    if (!owned) Retain(reference);
    mRef = reference;
}

bool CFType::Equals(const std::shared_ptr<CFType> &other) const {
    if (!other) return mRef == nullptr;
    const CFTypeRef theirs = other->Reference();
    // Core Foundation compares two objects only; nothing equals nothing alone.
    if (!mRef || !theirs) return mRef == theirs;
    return BY_NAME(CFEqual)(mRef, theirs);
}

// CFGetTypeID is linked directly, unlike the by-name calls.
CFTypeID CFType::TypeID() const { return CFTypeID(mRef ? CFGetTypeID(mRef) : 0); }

int32_t CFType::RefCount() const { return RefCount(mRef); }

uint32_t CFType::Hash() const { return mRef ? static_cast<uint32_t>(BY_NAME(CFHash)(mRef)) : 0; }

void CFType::Show() const {
    if (mRef) BY_NAME(CFShow)(mRef);
}

void CFType::Retain() const { Retain(mRef); }

void CFType::Release() const { Release(mRef); }

int32_t CFType::Operator_Compare(const std::shared_ptr<CFType> &other) const {
    return other && Reference() == other->Reference() ? 0 : 1;
}

QString CFType::Description() const {
    if (IsNULL()) return {};
    // The copied description is adopted (true), so the temporary wrapper releases it after the
    // text is read.
    return CFString(BY_NAME(CFCopyDescription)(mRef), true).StringValue();
}

void CFType::VerifyType() const {
    // A wrapper of nothing passes; otherwise the held type must equal the class's own.
    if (!IsNULL() && !(Event_ClassID() == TypeID())) throw framework::TypeMismatchException();
}

void CFType::Retain(CFTypeRef reference) {
    if (reference) BY_NAME(CFRetain)(reference);
}

void CFType::Release(CFTypeRef reference) {
    if (reference) BY_NAME(CFRelease)(reference);
}

int32_t CFType::RefCount(CFTypeRef reference) {
    return reference ? static_cast<int32_t>(BY_NAME(CFGetRetainCount)(reference)) : 0;
}

QString CFType::TypeDescription(CFTypeID type) {
    if (type.value == 0) return {};
    return CFString(CFCopyTypeIDDescription(type.value), true).StringValue();
}

}  // namespace CoreFoundation
