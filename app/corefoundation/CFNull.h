// Core Foundation's null object. Every CFNull stands for that one object, whatever it was
// made with.
#pragma once

#include "CFType.h"

namespace CoreFoundation {

class CFNull : public CFType, public CFPropertyList {
public:
    using CFType::CFType;

    static CFTypeID ClassID();

    CFTypeRef Reference() const override { return CFNullRef(); }
    CFTypeRef PropertyListReference() const override { return Reference(); }

protected:
    CFTypeID Event_ClassID() const override { return ClassID(); }

private:
    static CFTypeRef CFNullRef();
    static CFTypeRef NewCFNullRef() { return CarbonObject("kCFNull"); }
};

}  // namespace CoreFoundation
