/*
 * Makes Core Foundation data objects that change in place and appends, deletes or replaces byte
 * ranges. Each change returns at once for a wrapper of nothing, and the ones that take a range
 * check it with CheckRange before Core Foundation sees it.
 */
#include "CFMutableData.h"

#include "CarbonBinding.h"
#include "MutableCopy.h"

#include <Errors.h>

namespace CoreFoundation {

CFMutableData::CFMutableData() : CFData(BY_NAME(CFDataCreateMutable)(nullptr, 0), true) {}

CFMutableData::CFMutableData(const std::shared_ptr<CFData> &source)
    : CFData(source ? BY_NAME(CFDataCreateMutableCopy)(nullptr, 0, static_cast<CFDataRef>(source->Reference()))
                    : BY_NAME(CFDataCreateMutable)(nullptr, 0),
             true) {}

CFMutableData::CFMutableData(const framework::MemoryBlock *block)
    : CFData(MutableCopy(Create(block), CFDataCreateMutableCopy), true) {}

void CFMutableData::CheckRange(int32_t start, int32_t length) const {
    // The test is written as start > Length() - length so that start + length cannot overflow;
    // with length 10, start 7 and length 3 pass, but start 8 and length 3 raise.
    if (start < 0 || length < 0 || start > Length() - length) throw framework::OutOfBoundsException();
}

void CFMutableData::Append(const void *bytes, int32_t length) {
    // A null bytes pointer returns before the length is checked, so it never raises.
    if (IsNULL() || !bytes) return;
    if (length < 0) throw framework::OutOfBoundsException();
    BY_NAME(CFDataAppendBytes)(Held<CFMutableDataRef>(), static_cast<const UInt8 *>(bytes), length);
}

void CFMutableData::Append(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    // Empty text is skipped, so no append happens with a length of zero.
    if (bytes.size() >= 1) Append(bytes.constData(), static_cast<int32_t>(bytes.size()));
}

void CFMutableData::Delete(int32_t start, int32_t length) {
    if (IsNULL()) return;
    CheckRange(start, length);
    BY_NAME(CFDataDeleteBytes)(Held<CFMutableDataRef>(), CFRangeMake(start, length));
}

void CFMutableData::Replace(int32_t start, int32_t length, const void *bytes, int32_t newLength) {
    if (IsNULL()) return;
    // A null bytes pointer turns the replace into a delete of the same range, which is checked
    // there.
    if (!bytes) return Delete(start, length);
    CheckRange(start, length);
    // The range is checked before newLength, so a bad range raises first.
    if (newLength < 0) throw framework::OutOfBoundsException();
    BY_NAME(CFDataReplaceBytes)(Held<CFMutableDataRef>(), CFRangeMake(start, length), static_cast<const UInt8 *>(bytes),
                                newLength);
}

}  // namespace CoreFoundation
