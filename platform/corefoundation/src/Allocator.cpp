// Allocators exist so that signatures match: every object is made with new and freed with
// delete. They are immortal objects of no type, so retaining one is harmless.
#include "Constant.h"
#include "Runtime.h"

struct __CFAllocator final : cf::CFObject {
    __CFAllocator() : CFObject(cf::kNotAType) {}
};

namespace {
cf::Constant<__CFAllocator> systemDefault;
cf::Constant<__CFAllocator> mallocAllocator;
cf::Constant<__CFAllocator> nullAllocator;
}  // namespace

extern "C" {
const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFAllocatorRef kCFAllocatorSystemDefault = &systemDefault.object;
const CFAllocatorRef kCFAllocatorMalloc = &mallocAllocator.object;
const CFAllocatorRef kCFAllocatorNull = &nullAllocator.object;
}
