// A Core Foundation data object that changes in place. Changes of a wrapper of nothing do
// nothing; a range outside the data raises OutOfBoundsException.
#pragma once

#include "CFData.h"

namespace CoreFoundation {

class CFMutableData : public CFData {
public:
    using CFData::CFData;
    CFMutableData();  // empty, without a size limit
    // A mutable copy of the source's bytes; no source gives empty data.
    explicit CFMutableData(const std::shared_ptr<CFData> &source);
    explicit CFMutableData(const framework::MemoryBlock *block);

    void Append(const void *bytes, int32_t length);  // nothing for no bytes
    void Append(const QString &text);  // its UTF-8 bytes, without a terminator
    void Delete(int32_t start, int32_t length);
    // The range's bytes give way to newLength bytes; no bytes deletes the range.
    void Replace(int32_t start, int32_t length, const void *bytes, int32_t newLength);

private:
    void CheckRange(int32_t start, int32_t length) const;
};

}  // namespace CoreFoundation
