// How a mutable wrapper made from values gets a mutable object: the immutable object built
// from the values is copied into a mutable one and let go. Null stays null.
#pragma once

#include <CoreFoundation/CFBase.h>

namespace CoreFoundation {

template <class Ref, class Copy> auto MutableCopy(Ref created, Copy copy) -> decltype(copy(nullptr, 0, created)) {
    if (!created) return nullptr;
    auto result = copy(nullptr, 0, created);
    CFRelease(created);
    return result;
}

}  // namespace CoreFoundation
