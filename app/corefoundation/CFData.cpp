/*
 * Wraps Core Foundation data objects. Create copies a memory block's bytes into a new object, and
 * Data copies them back out into a new block, so no caller ever holds the object's own storage.
 */
#include "CFData.h"

#include "CarbonBinding.h"

#include <Errors.h>

namespace CoreFoundation {

CFData::CFData(const framework::MemoryBlock *block) : CFType(Create(block), true) {}

CFDataRef CFData::Create(const framework::MemoryBlock *block) {
    // No block means a wrapper of nothing rather than empty data.
    if (!block) return nullptr;
    if (block->Size() < 0) throw framework::TypeMismatchException();
    // CFDataCreate copies the bytes, so the block may be freed once this returns.
    return BY_NAME(CFDataCreate)(nullptr, block->Data(), block->Size());
}

CFTypeID CFData::ClassID() {
    static const CFTypeID id(CFDataGetTypeID());
    return id;
}

CFIndex CFData::Length() const { return IsNULL() ? 0 : BY_NAME(CFDataGetLength)(Held<CFDataRef>()); }

framework::MemoryBlock CFData::Data() const {
    const CFIndex length = Length();
    // A zero or negative length gives an empty block, and the byte copy below is then skipped.
    framework::MemoryBlock block(length > 0 ? static_cast<int32_t>(length) : 0);
    if (block.Size() > 0) BY_NAME(CFDataGetBytes)(Held<CFDataRef>(), CFRangeMake(0, block.Size()), block.Data());
    return block;
}

}  // namespace CoreFoundation
