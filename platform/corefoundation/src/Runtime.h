// The object model behind every Core Foundation reference: a C++ object with an atomic
// reference count. Each kind of object derives from CFObject and has one type id; mutable
// and immutable forms of a kind share it.
#pragma once

#include <CoreFoundation/CFBase.h>

#include <atomic>
#include <string>

namespace cf {

enum TypeID : CFTypeID {
    kNotAType = 0,
    kTypeNull = 1,
    kTypeBoolean,
    kTypeNumber,
    kTypeString,
    kTypeData,
    kTypeDate,
    kTypeArray,
    kTypeDictionary,
    kTypeUUID,
    kTypeURL,
    kTypeReadStream,
    kTypeWriteStream,
    kTypeRunLoop,
    kTypeRunLoopSource,
    kTypeRunLoopTimer,
    kTypeMessagePort,
    kTypeNotificationCenter,
    kTypeBundle,
    kTypeLocale,
    kTypeCount
};

const char *TypeName(CFTypeID type);

class CFObject {
public:
    explicit CFObject(CFTypeID type) : myType(type) {}
    virtual ~CFObject() = default;
    CFObject(const CFObject &) = delete;
    CFObject &operator=(const CFObject &) = delete;

    CFTypeID Type() const { return myType; }
    // Equal is only asked for objects of the same type id.
    virtual bool Equal(const CFObject &other) const { return this == &other; }
    virtual CFHashCode Hash() const { return reinterpret_cast<CFHashCode>(this); }
    virtual std::string Describe() const;
    // Whether the object was made in its mutable form (strings, arrays, dictionaries, data).
    virtual bool IsMutable() const { return false; }

    // Constants and shared singletons (booleans, null, CFSTR strings) are never freed.
    void MakeImmortal() { myImmortal = true; }
    void Retain() {
        if (!myImmortal) myCount.fetch_add(1, std::memory_order_relaxed);
    }
    bool Release();  // true when the object went
    CFIndex Count() const { return myCount.load(std::memory_order_relaxed); }

private:
    const CFTypeID myType;
    std::atomic<CFIndex> myCount{1};
    bool myImmortal = false;
};

// The object behind a reference, or null when the reference is null.
inline CFObject *Object(CFTypeRef ref) { return const_cast<CFObject *>(static_cast<const CFObject *>(ref)); }

// The object as the kind T when its type id matches, else null: every exported function
// checks its arguments this way instead of trusting the caller's cast.
template <class T> T *As(CFTypeRef ref) {
    CFObject *o = Object(ref);
    return (o && o->Type() == T::kType) ? static_cast<T *>(o) : nullptr;
}

}  // namespace cf
