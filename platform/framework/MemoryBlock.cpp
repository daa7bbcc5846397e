/*
 * Owned blocks are zero-filled arrays whose size bounds pointer access; blocks over bare memory
 * carry size -1 and refuse only negative offsets.
 */
#include "MemoryBlock.h"

#include "Errors.h"

#include <cstring>

namespace framework {

MemoryBlock::MemoryBlock(int32_t size)
    : myOwned(std::make_unique<uint8_t[]>(size > 0 ? size : 0)), myData(myOwned.get()), mySize(size > 0 ? size : 0) {}

MemoryBlock MemoryBlock::Over(void *address) { return MemoryBlock(static_cast<uint8_t *>(address), -1); }

uint8_t *MemoryBlock::PointerSlot(int32_t offset) const {
    // With size 16 and 8-byte pointers, offsets 0 to 8 fit and 9 throws.
    if (offset < 0 || (mySize >= 0 && offset > mySize - kPointerSize)) throw OutOfBoundsException();
    return myData + offset;
}

const void *MemoryBlock::Pointer(int32_t offset) const {
    const void *value;
    // memcpy reads the pointer at any offset, aligned or not.
    std::memcpy(&value, PointerSlot(offset), sizeof value);
    return value;
}

void MemoryBlock::SetPointer(int32_t offset, const void *value) { std::memcpy(PointerSlot(offset), &value, sizeof value); }

}  // namespace framework
