// A block of bytes with a size. A block made over bare memory does not know its size and
// reports -1; it does not own that memory.
#pragma once

#include <cstdint>
#include <memory>

namespace framework {

class MemoryBlock {
public:
    static constexpr int32_t kPointerSize = sizeof(void *);

    explicit MemoryBlock(int32_t size);  // zero-filled; a negative size counts as 0
    static MemoryBlock Over(void *address);

    MemoryBlock(MemoryBlock &&) = default;
    MemoryBlock &operator=(MemoryBlock &&) = default;

    int32_t Size() const { return mySize; }
    uint8_t *Data() { return myData; }
    const uint8_t *Data() const { return myData; }

    // Pointers stored at byte offsets, each kPointerSize bytes wide.
    const void *Pointer(int32_t offset) const;
    void SetPointer(int32_t offset, const void *value);

private:
    MemoryBlock(uint8_t *data, int32_t size) : myData(data), mySize(size) {}
    uint8_t *PointerSlot(int32_t offset) const;  // OutOfBoundsException unless a pointer fits there

    std::unique_ptr<uint8_t[]> myOwned;
    uint8_t *myData = nullptr;
    int32_t mySize = 0;
};

}  // namespace framework
