// Core Foundation's true and false objects. The layer makes one shared wrapper of each and
// answers it wherever a boolean reference is wrapped.
#pragma once

#include "CFType.h"

namespace CoreFoundation {

class CFBoolean : public CFType, public CFPropertyList {
public:
    using CFType::CFType;

    static std::shared_ptr<CFBoolean> GetTrue();
    static std::shared_ptr<CFBoolean> GetFalse();
    static CFTypeID ClassID();

    explicit operator bool() const;  // false for a wrapper of nothing
    CFTypeRef PropertyListReference() const override { return Reference(); }

protected:
    CFTypeID Event_ClassID() const override { return ClassID(); }

private:
    static std::shared_ptr<CFBoolean> Get(bool value);
};

}  // namespace CoreFoundation
