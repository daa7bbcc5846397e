// The property-list calls: reading from data or a stream (XML or binary, told apart by the
// "bplist" header), writing XML, validity and deep copies.
#include "PropertyListInternal.h"
#include "StreamInternal.h"
#include "StringInternal.h"

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFNumber.h>

#include <charconv>
#include <cstring>

namespace cf::plist {

// With mutable leaves requested, a string comes out as a mutable string.
Ref Builder::String(std::u16string units) const {
    if (MutableLeaves()) return Ref(cf::CreateMutableString(std::move(units)));
    return Ref(new __CFString(std::move(units), false));
}

Ref Builder::Data(const UInt8 *bytes, size_t length) const {
    // A mutable data object is made empty and then filled, since CFDataCreate makes only immutable
    // ones.
    if (!MutableLeaves()) return Ref(CFDataCreate(nullptr, bytes, CFIndex(length)));
    CFMutableDataRef data = CFDataCreateMutable(nullptr, 0);
    CFDataAppendBytes(data, bytes, CFIndex(length));
    return Ref(data);
}

Ref Builder::Array(const std::vector<Ref> &values) const {
    std::vector<const void *> raw;
    // The array callbacks retain each value, so the Refs in values may release theirs afterwards.
    for (auto &v : values) raw.push_back(v.get());
    if (!MutableContainers())
        return Ref(CFArrayCreate(nullptr, raw.data(), CFIndex(raw.size()), &kCFTypeArrayCallBacks));
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (const void *v : raw) CFArrayAppendValue(array, v);
    return Ref(array);
}

Ref Builder::Dictionary(const std::vector<Ref> &keys, const std::vector<Ref> &values) const {
    // Built mutable and copied when immutable containers are wanted; a repeated key keeps its last
    // value, and entries past the shorter list are dropped.
    CFMutableDictionaryRef dict =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (size_t i = 0; i < keys.size() && i < values.size(); ++i)
        CFDictionarySetValue(dict, keys[i].get(), values[i].get());
    if (MutableContainers()) return Ref(dict);
    Ref copy(CFDictionaryCreateCopy(nullptr, dict));
    CFRelease(dict);
    return copy;
}

bool IsXMLCharacter(char16_t unit) {
    // Below 0x20 only tab, newline and carriage return pass; each surrogate unit is refused on its
    // own, paired or not, as are 0xFFFE and 0xFFFF.
    if (unit < 0x20) return unit == '\t' || unit == '\n' || unit == '\r';
    return unit != 0xFFFE && unit != 0xFFFF && (unit < 0xD800 || unit > 0xDFFF);
}

std::string CharacterInstruction(char16_t unit) {
    char text[] = "<?char U+XXXX?>";
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Index 9 is just past "<?char U+"; each step writes one hex digit, highest first, so 0x1B
    // gives "<?char U+001B?>".
    for (int i = 0; i < 4; ++i) text[9 + i] = kDigits[(unit >> (12 - 4 * i)) & 0xF];
    return text;
}

std::optional<char16_t> CharacterOfInstruction(std::string_view data) {
    // Exactly "U+" and four hex digits, so the value always fits in a char16_t.
    if (data.size() != 6 || !data.starts_with("U+")) return std::nullopt;
    unsigned value = 0;
    auto result = std::from_chars(data.data() + 2, data.data() + data.size(), value, 16);
    // The whole rest must be hex digits.
    if (result.ec != std::errc() || result.ptr != data.data() + data.size()) return std::nullopt;
    const auto unit = char16_t(value);
    // Only units that XML cannot carry are given back; an ordinary character in this form gives
    // nullopt.
    if (IsXMLCharacter(unit)) return std::nullopt;
    return unit;
}

}  // namespace cf::plist

namespace {

using cf::plist::Builder;
using cf::plist::Ref;

void SetError(CFStringRef *errorString, const char *text) {
    // A null text sets the caller's error to null; a created string belongs to the caller.
    if (errorString) *errorString = text ? CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8) : nullptr;
}

Ref Read(const UInt8 *bytes, size_t length, CFOptionFlags mutability, CFPropertyListFormat *format) {
    // Input past the size cap is refused before any parsing.
    if (length > cf::plist::kMaxInputSize) return nullptr;
    Builder builder(mutability);
    // Anything without the six-byte "bplist" header is parsed as XML.
    bool binary = length >= 6 && std::memcmp(bytes, "bplist", 6) == 0;
    Ref plist = binary ? cf::plist::ReadBinary(bytes, length, builder) : cf::plist::ReadXML(bytes, length, builder);
    // The format is reported only when reading succeeded.
    if (plist && format) *format = binary ? kCFPropertyListBinaryFormat_v1_0 : kCFPropertyListXMLFormat_v1_0;
    return plist;
}

// Reads up to `limit` bytes (0: to the end); false on a read error or past the size cap.
bool ReadStream(CFReadStreamRef stream, CFIndex limit, std::vector<UInt8> &out) {
    const size_t cap = cf::plist::kMaxInputSize;
    UInt8 chunk[65536];
    for (;;) {
        size_t want = sizeof chunk;
        // With a limit, each read asks only for what is left, and the loop ends once the limit is
        // reached.
        if (limit > 0) want = std::min(want, size_t(limit) - out.size());
        if (want == 0) return true;
        CFIndex n = CFReadStreamRead(stream, chunk, CFIndex(want));
        if (n < 0) return false;
        // A read of 0 bytes ends the stream.
        if (n == 0) return true;
        out.insert(out.end(), chunk, chunk + n);
        // The cap is checked after each chunk, so the buffer may pass it by up to one chunk before
        // the read fails.
        if (out.size() > cap) return false;
    }
}

Ref DeepCopy(CFPropertyListRef plist, const Builder &builder, int depth) {
    // Past kMaxDepth the copy fails, which bounds the recursion.
    if (!plist || depth > cf::plist::kMaxDepth) return nullptr;
    CFTypeID type = CFGetTypeID(plist);
    if (type == CFStringGetTypeID()) {
        auto *s = cf::As<__CFString>(plist);
        // The string's UTF-16 units are copied, so the copy does not follow later changes to a
        // mutable source.
        return builder.String(s->text);
    }
    if (type == CFDataGetTypeID()) {
        auto data = static_cast<CFDataRef>(plist);
        return builder.Data(CFDataGetBytePtr(data), size_t(CFDataGetLength(data)));
    }
    if (type == CFArrayGetTypeID()) {
        auto array = static_cast<CFArrayRef>(plist);
        std::vector<Ref> values;
        for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
            values.push_back(DeepCopy(CFArrayGetValueAtIndex(array, i), builder, depth + 1));
            // Any element that cannot be copied fails the whole copy.
            if (!values.back()) return nullptr;
        }
        return builder.Array(values);
    }
    if (type == CFDictionaryGetTypeID()) {
        auto dict = static_cast<CFDictionaryRef>(plist);
        CFIndex count = CFDictionaryGetCount(dict);
        std::vector<const void *> rawKeys(static_cast<size_t>(count)), rawValues(static_cast<size_t>(count));
        CFDictionaryGetKeysAndValues(dict, rawKeys.data(), rawValues.data());
        std::vector<Ref> keys, values;
        for (CFIndex i = 0; i < count; ++i) {
            keys.push_back(DeepCopy(rawKeys[size_t(i)], builder, depth + 1));
            values.push_back(DeepCopy(rawValues[size_t(i)], builder, depth + 1));
            if (!keys.back() || !values.back()) return nullptr;
        }
        return builder.Dictionary(keys, values);
    }
    // These kinds are shared by retaining the same object rather than copied.
    if (type == CFNumberGetTypeID() || type == CFDateGetTypeID() || type == CFBooleanGetTypeID() ||
        type == CFNullGetTypeID())
        return Ref(CFRetain(plist));
    // Any other type is no property-list kind, so the copy fails.
    return nullptr;
}

}  // namespace

extern "C" {

// Only the XML and binary formats are known here; both hold the same kinds of objects.
Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format) {
    // Validity is tested by writing the XML text and discarding it.
    if (format != kCFPropertyListXMLFormat_v1_0 && format != kCFPropertyListBinaryFormat_v1_0) return false;
    return cf::plist::WriteXML(plist).has_value();
}

// Any failure also abandons the stream: closing it then leaves the old file in place.
CFIndex CFPropertyListWriteToStream(CFPropertyListRef propertyList, CFWriteStreamRef stream,
                                    CFPropertyListFormat format, CFStringRef *errorString) {
    const char *error = nullptr;
    // Binary is never written; only XML text is made.
    auto xml = format == kCFPropertyListXMLFormat_v1_0 ? cf::plist::WriteXML(propertyList) : std::nullopt;
    CFIndex length = xml ? CFIndex(xml->size()) : 0;
    if (format != kCFPropertyListXMLFormat_v1_0)
        error = "Only the XML format is written";
    else if (!xml)
        error = "Not a valid property list";
    else if (CFWriteStreamWrite(stream, reinterpret_cast<const UInt8 *>(xml->data()), length) != length ||
             !cf::FlushWriteStream(stream))
        error = "The property list could not be written";
    SetError(errorString, error);
    // On success the byte count is returned and the error pointer was set to null.
    if (!error) return length;
    cf::AbandonWriteStream(stream);
    return 0;
}

CFPropertyListRef CFPropertyListCreateFromStream(CFAllocatorRef, CFReadStreamRef stream, CFIndex streamLength,
                                                 CFOptionFlags mutabilityOption, CFPropertyListFormat *format,
                                                 CFStringRef *errorString) {
    std::vector<UInt8> bytes;
    // A negative length is refused; 0 reads to the end of the stream.
    if (streamLength < 0 || !ReadStream(stream, streamLength, bytes)) {
        SetError(errorString, "The stream could not be read");
        return nullptr;
    }
    Ref plist = Read(bytes.data(), bytes.size(), mutabilityOption, format);
    SetError(errorString, plist ? nullptr : "Malformed property list");
    // release hands the single reference to the caller; a failed read gives null.
    return plist.release();
}

// No error objects exist here; a given error pointer is set to null.
CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat *format, void *error) {
    if (error) *static_cast<void **>(error) = nullptr;
    // Anything that is not a data object gives null.
    if (CFGetTypeID(data) != CFDataGetTypeID()) return nullptr;
    return Read(CFDataGetBytePtr(data), size_t(CFDataGetLength(data)), options, format).release();
}

CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef propertyList, CFPropertyListFormat format,
                                   CFOptionFlags, void *error) {
    if (error) *static_cast<void **>(error) = nullptr;
    // Only XML is produced; the option flags are ignored.
    if (format != kCFPropertyListXMLFormat_v1_0) return nullptr;
    auto xml = cf::plist::WriteXML(propertyList);
    if (!xml) return nullptr;
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(xml->data()), CFIndex(xml->size()));
}

CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef, CFPropertyListRef propertyList,
                                               CFOptionFlags mutabilityOption) {
    // mutabilityOption decides, through the Builder, which containers and leaves come out mutable.
    return DeepCopy(propertyList, Builder(mutabilityOption), 0).release();
}

}  // extern "C"
