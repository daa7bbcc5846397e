// The base of every wrapper: it holds one Core Foundation reference (or none) and owns exactly
// one retain of it, given back when the wrapper goes. A reference from a create or copy
// function is adopted (owned = true); one from a get function or a constant is retained.
#pragma once

#include "CoreFoundation.h"

namespace CoreFoundation {

class CFType {
public:
    CFType(CFTypeRef reference, bool owned);
    virtual ~CFType();
    CFType(const CFType &) = delete;
    CFType &operator=(const CFType &) = delete;

    // Value equality as Core Foundation defines it; a wrapper of nothing equals only nothing.
    virtual bool Equals(const std::shared_ptr<CFType> &other) const;
    virtual CFTypeID TypeID() const;  // 0 when it holds nothing
    virtual int32_t RefCount() const;
    virtual uint32_t Hash() const;
    virtual void Show() const;  // the description on the standard error stream
    // One retain more or less of the held object; the wrapper's own retain is not touched.
    virtual void Retain() const;
    virtual void Release() const;
    // 0 when both wrappers stand for the same object, else 1: identity, not equality.
    virtual int32_t Operator_Compare(const std::shared_ptr<CFType> &other) const;
    virtual CFTypeRef Reference() const { return mRef; }
    virtual bool IsNULL() const { return mRef == nullptr; }
    explicit operator CFTypeRef() const { return Reference(); }
    QString Description() const;

    // Raises TypeMismatchException when the held object is not of the wrapper's class.
    void VerifyType() const;

    // A wrapper of the class that fits the reference's type; mutability as for property
    // lists (0 immutable, 1 mutable containers, 2 containers and leaves).
    static std::shared_ptr<CFType> NewObject(CFTypeRef reference, bool owned, int32_t mutability);
    static void Retain(CFTypeRef reference);
    static void Release(CFTypeRef reference);
    static int32_t RefCount(CFTypeRef reference);
    static QString TypeDescription(CFTypeID type);
    static uint32_t TypeValue(CFTypeID type) { return type.value; }

protected:
    // The class's own type identifier; a class without one answers 0.
    virtual CFTypeID Event_ClassID() const { return CFTypeID(0); }
    // The held reference as the C type of the wrapper's class.
    template <class Ref> Ref Held() const { return static_cast<Ref>(const_cast<void *>(Reference())); }

private:
    CFType() = default;  // for NewObject: holds nothing yet
    void AdoptNoVerify(CFTypeRef reference, bool owned);

    CFTypeRef mRef = nullptr;
};

}  // namespace CoreFoundation
