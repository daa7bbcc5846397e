/*
 * Answers the Core Foundation type ID for null and the single null object, both fetched once and
 * cached.
 */
#include "CFNull.h"

namespace CoreFoundation {

CFTypeID CFNull::ClassID() {
    static const CFTypeID id(CFNullGetTypeID());
    return id;
}

CFTypeRef CFNull::CFNullRef() {
    // The kCFNull object is read once through the Carbon binding and then reused by every CFNull.
    static const CFTypeRef null = NewCFNullRef();
    return null;
}

}  // namespace CoreFoundation
