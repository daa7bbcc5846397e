// Whether an object was made in its mutable form: the two forms share one type id.
#include "Runtime.h"

#include <CoreFoundation/CFPrivate.h>

extern "C" {

Boolean _CFIsMutable(CFTypeRef cf) {
    const cf::CFObject *object = cf::Object(cf);
    return object && object->IsMutable();
}

}  // extern "C"
