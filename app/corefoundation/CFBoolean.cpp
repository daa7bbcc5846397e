#include "CFBoolean.h"

#include "CarbonBinding.h"

#include <CoreFoundation/CFNumber.h>

namespace CoreFoundation {

std::shared_ptr<CFBoolean> CFBoolean::GetTrue() {
    static const std::shared_ptr<CFBoolean> value = Get(true);
    return value;
}

std::shared_ptr<CFBoolean> CFBoolean::GetFalse() {
    static const std::shared_ptr<CFBoolean> value = Get(false);
    return value;
}

std::shared_ptr<CFBoolean> CFBoolean::Get(bool value) {
    // A constant that cannot be found leaves a wrapper of nothing, which reads as false.
    return std::make_shared<CFBoolean>(CarbonObject(value ? "kCFBooleanTrue" : "kCFBooleanFalse"), false);
}

CFTypeID CFBoolean::ClassID() {
    static const CFTypeID id(CFBooleanGetTypeID());
    return id;
}

CFBoolean::operator bool() const {
    return Reference() && BY_NAME(CFBooleanGetValue)(Held<CFBooleanRef>());
}

}  // namespace CoreFoundation
