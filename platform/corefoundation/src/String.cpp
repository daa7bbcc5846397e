/*
 * Implements the CFString calls over __CFString, which keeps its text as a std::u16string of
 * UTF-16 code units. Byte-based creation goes through MakeString and cf::DecodeBytes; other
 * creation copies units directly. All byte output is built one character at a time by
 * cf::EncodeChar. Mutating calls reach the string through cf::AsMutable, so they change only
 * strings made by CFStringCreateMutable or CFStringCreateMutableCopy and do nothing to any other.
 * Comparison, prefix and suffix tests work on code units, with optional case folding and digit
 * runs compared by value, and constant strings are interned in a process-wide map guarded by a
 * mutex.
 */
#include "StringInternal.h"
#include "Support.h"

#include <glib.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

using cf::As;

// Equality is exact code-unit equality with no normalization, so precomposed and decomposed forms
// of the same text differ. The static_cast requires other to be a __CFString.
bool __CFString::Equal(const CFObject &other) const { return text == static_cast<const __CFString &>(other).text; }

// Hashes the raw UTF-16 bytes, two per unit, so strings that Equal calls equal always hash the
// same.
CFHashCode __CFString::Hash() const { return cf::HashBytes(text.data(), text.size() * sizeof(char16_t)); }

// The text itself, as the platform describes a string; an unpaired surrogate shows as U+FFFD.
std::string __CFString::Describe() const {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        cf::EncodedChar e = cf::EncodeChar(text, i, kCFStringEncodingUTF8);
        if (e.units)
            out.append(reinterpret_cast<const char *>(e.bytes), e.length);
        else
            out += "\xEF\xBF\xBD";
        // An unpaired surrogate advances by one unit, so the next unit is tried on its own. For
        // example, u"a\xD800b" gives "a", then the three replacement bytes, then "b".
        i += e.units ? e.units : 1;
    }
    return out;
}

namespace cf {

// Gives nothing both when s is null and when the text holds an unpaired surrogate, so callers
// cannot tell these two cases apart.
std::optional<std::string> UTF8(CFStringRef string) {
    auto *s = As<__CFString>(string);
    if (!s) return std::nullopt;
    return UTF8(s->text);
}

CFStringRef CreateString(std::string_view utf8) {
    // Goes through the public creation call with external false, so a leading UTF-8 byte-order
    // mark is kept as U+FEFF rather than dropped.
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(utf8.data()), CFIndex(utf8.size()),
                                   kCFStringEncodingUTF8, false);
}

// The units are moved in, so the caller's buffer is consumed. Every mutable string is built here.
CFMutableStringRef CreateMutableString(std::u16string units) { return new __CFString(std::move(units), true); }

}  // namespace cf

namespace {

// Shared by every byte-based creation call. A negative length, an unknown encoding, or bytes that
// do not decode all give null. DecodeBytes also rejects a null pointer when the length is nonzero,
// while a zero length gives an empty immutable string.
CFStringRef MakeString(const UInt8 *bytes, CFIndex length, CFStringEncoding encoding, bool external) {
    std::u16string units;
    if (length < 0 || !cf::DecodeBytes(bytes, size_t(length), encoding, external, units)) return nullptr;
    return new __CFString(std::move(units), false);
}

// NoCopy creation takes ownership of the bytes; we keep our own copy and free theirs.
void FreeTaken(const void *bytes, CFAllocatorRef deallocator) {
    // kCFAllocatorNull means the caller keeps the bytes. Any other deallocator is treated as
    // std::free, whatever allocator it actually names.
    if (deallocator != kCFAllocatorNull) std::free(const_cast<void *>(bytes));
}

// Going through upper case first lets characters whose lower forms differ, but whose upper forms
// agree, compare equal.
char32_t Fold(char32_t c) { return g_unichar_tolower(g_unichar_toupper(c)); }

bool IsDigit(char16_t u) { return u >= u'0' && u <= u'9'; }

// Compares the digit runs starting at a[i] and b[j] by value and moves past them.
int CompareNumbers(const std::u16string &a, size_t &i, const std::u16string &b, size_t &j) {
    while (i + 1 < a.size() && a[i] == u'0' && IsDigit(a[i + 1])) ++i;
    while (j + 1 < b.size() && b[j] == u'0' && IsDigit(b[j + 1])) ++j;
    // The leading zeros were skipped above while keeping at least one digit, so "007" and "7" both
    // start at the 7. ai and bj mark where the significant digits begin.
    size_t ai = i, bj = j;
    while (i < a.size() && IsDigit(a[i])) ++i;
    while (j < b.size() && IsDigit(b[j])) ++j;
    // Without leading zeros, the longer run is the larger number. For "12" against "9" the lengths
    // are 2 and 1, so the result is 1.
    if (i - ai != j - bj) return i - ai < j - bj ? -1 : 1;
    // Runs of equal length compare correctly digit by digit. Both indices already sit past their
    // runs, so an equal result lets CompareTexts carry on after them.
    int r = a.compare(ai, i - ai, b, bj, j - bj);
    // Clamps the sign of compare to -1, 0 or 1, which CompareTexts hands back unchanged as a
    // CFComparisonResult.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CompareTexts(const std::u16string &a, const std::u16string &b, CFStringCompareFlags flags) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Numeric mode applies only when both sides have a digit at the current position. With it,
        // "a10" against "a9" compares 10 with 9 and sorts after.
        if ((flags & kCFCompareNumerically) && IsDigit(a[i]) && IsDigit(b[j])) {
            if (int r = CompareNumbers(a, i, b, j)) return r;
            // Equal numbers resume the loop after both runs. For example, "x007y" and "x7y" then
            // compare 'y' with 'y' and come out equal.
            continue;
        }
        // Each UTF-16 unit is compared alone, so characters above U+FFFF compare by their
        // surrogate units. The order is by code unit, never by locale.
        char32_t x = a[i++], y = b[j++];
        if (flags & kCFCompareCaseInsensitive) x = Fold(x), y = Fold(y);
        if (x != y) return x < y ? -1 : 1;
    }
    // When one text is a prefix of the other, the longer one sorts after.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

bool HasAffix(CFStringRef string, CFStringRef affix, bool atEnd) {
    auto *s = As<__CFString>(string);
    auto *a = As<__CFString>(affix);
    // An affix longer than the string cannot match, and this test also keeps the subtraction below
    // from wrapping. An empty affix matches any string.
    if (!s || !a || a->text.size() > s->text.size()) return false;
    size_t at = atEnd ? s->text.size() - a->text.size() : 0;
    return s->text.compare(at, a->text.size(), a->text) == 0;
}

}  // namespace

extern "C" {

CFStringRef __CFStringMakeConstantString(const char *cStr) {
    if (!cStr) return nullptr;
    struct Cache {
        std::mutex lock;
        std::unordered_map<std::string, __CFString *> strings;
    };
    static Cache *cache = new Cache;  // never destroyed: constant strings outlive static destructors
    // Lookup and creation happen under one lock, so two threads asking for the same text receive
    // the same object.
    std::lock_guard guard(cache->lock);
    // operator[] inserts a null entry the first time a text is seen. Keys are the raw C bytes, so
    // identical text always maps to one string.
    auto &entry = cache->strings[cStr];
    if (!entry) {
        std::u16string units;
        size_t length = std::strlen(cStr);
        auto *bytes = reinterpret_cast<const UInt8 *>(cStr);
        // Bytes that are not valid UTF-8 are read as Mac Roman instead. That decoding accepts
        // every byte, so every constant yields some string.
        if (!cf::DecodeBytes(bytes, length, kCFStringEncodingUTF8, false, units))
            cf::DecodeBytes(bytes, length, kCFStringEncodingMacRoman, false, units);
        entry = new __CFString(std::move(units), false);
        entry->MakeImmortal();
    }
    return entry;
}

CFTypeID CFStringGetTypeID(void) { return cf::kTypeString; }

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char *cStr, CFStringEncoding encoding) {
    if (!cStr) return nullptr;
    // The length comes from strlen, so the string stops at the first zero byte. This applies even
    // to UTF-16 encodings, whose bytes may contain zeros.
    return MakeString(reinterpret_cast<const UInt8 *>(cStr), CFIndex(std::strlen(cStr)), encoding, false);
}

CFStringRef CFStringCreateWithCStringNoCopy(CFAllocatorRef alloc, const char *cStr, CFStringEncoding encoding,
                                            CFAllocatorRef contentsDeallocator) {
    CFStringRef s = CFStringCreateWithCString(alloc, cStr, encoding);
    // The caller's bytes are freed only on success. On failure null is returned and the bytes stay
    // with the caller.
    if (s) FreeTaken(cStr, contentsDeallocator);
    return s;
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8 *bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean isExternalRepresentation) {
    return MakeString(bytes, numBytes, encoding, isExternalRepresentation);
}

CFStringRef CFStringCreateWithBytesNoCopy(CFAllocatorRef, const UInt8 *bytes, CFIndex numBytes,
                                          CFStringEncoding encoding, Boolean isExternalRepresentation,
                                          CFAllocatorRef contentsDeallocator) {
    CFStringRef s = MakeString(bytes, numBytes, encoding, isExternalRepresentation);
    if (s) FreeTaken(bytes, contentsDeallocator);
    return s;
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar *chars, CFIndex numChars) {
    // A null pointer is accepted only with zero characters, which gives an empty string. Units are
    // copied exactly as they are, unpaired surrogates included.
    if (numChars < 0 || (numChars && !chars)) return nullptr;
    return new __CFString(std::u16string(reinterpret_cast<const char16_t *>(chars), size_t(numChars)), false);
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef theString) {
    auto *s = As<__CFString>(theString);
    return s ? new __CFString(s->text, false) : nullptr;
}

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef str, CFRange range) {
    auto *s = As<__CFString>(str);
    // ValidRange allows a range that ends exactly at the length, so {length, 0} gives an empty
    // string. Ranges count UTF-16 units and may split a surrogate pair.
    if (!s || !cf::ValidRange(range, CFIndex(s->text.size()))) return nullptr;
    return new __CFString(s->text.substr(size_t(range.location), size_t(range.length)), false);
}

CFStringRef CFStringCreateFromExternalRepresentation(CFAllocatorRef, CFDataRef data, CFStringEncoding encoding) {
    if (!data) return nullptr;
    // Decodes as external representation, so a UTF-8 mark is dropped and plain UTF-16 data may
    // start with either byte-order mark.
    return MakeString(CFDataGetBytePtr(data), CFDataGetLength(data), encoding, true);
}

CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef, CFStringRef theString, CFStringEncoding encoding,
                                               UInt8 lossByte) {
    auto *s = As<__CFString>(theString);
    if (!s) return nullptr;
    CFRange all = CFRangeMake(0, CFIndex(s->text.size()));
    CFIndex size = 0;
    // This first pass uses a null buffer and only measures. It must convert every unit or the
    // result is null, so with lossByte 0 any character that cannot be encoded makes the result
    // null. With plain UTF-16, the mark adds 2 bytes to size.
    if (CFStringGetBytes(theString, all, encoding, lossByte, true, nullptr, 0, &size) != all.length) return nullptr;
    CFMutableDataRef data = CFDataCreateMutable(nullptr, 0);
    CFDataSetLength(data, size);
    // The second pass fills a buffer sized by the first, using the same arguments, so it writes
    // exactly size bytes.
    CFStringGetBytes(theString, all, encoding, lossByte, true, CFDataGetMutableBytePtr(data), size, nullptr);
    return data;
}

CFIndex CFStringGetLength(CFStringRef theString) {
    auto *s = As<__CFString>(theString);
    // The length is in UTF-16 units, not characters, so U+1F600 counts as 2. A null string gives
    // 0.
    return s ? CFIndex(s->text.size()) : 0;
}

UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx) {
    auto *s = As<__CFString>(theString);
    // A null string or an out-of-range index yields 0, which cannot be told apart from a real
    // U+0000.
    if (!s || idx < 0 || size_t(idx) >= s->text.size()) return 0;
    return s->text[size_t(idx)];
}

void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar *buffer) {
    auto *s = As<__CFString>(theString);
    // An invalid range copies nothing and leaves buffer untouched. The caller must provide room
    // for range.length units.
    if (!s || !buffer || !cf::ValidRange(range, CFIndex(s->text.size()))) return;
    std::memcpy(buffer, s->text.data() + range.location, size_t(range.length) * sizeof(UniChar));
}

CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8 *buffer, CFIndex maxBufLen, CFIndex *usedBufLen) {
    auto *s = As<__CFString>(theString);
    // converted counts UTF-16 units consumed and used counts bytes produced. Both stay 0 for a
    // null string, an unknown encoding or a bad range.
    CFIndex converted = 0, used = 0;
    if (s && cf::IsKnownEncoding(encoding) && cf::ValidRange(range, CFIndex(s->text.size()))) {
        // The view ends where the range ends, so EncodeChar never pairs a high surrogate with a
        // unit past the range. It starts at 0 so that indices stay absolute.
        std::u16string_view text(s->text.data(), size_t(range.location + range.length));
        // With no buffer every piece fits, which turns the call into a measuring pass. Otherwise a
        // piece must fit in whatever is left of maxBufLen.
        auto fits = [&](CFIndex n) { return !buffer || n <= maxBufLen - used; };
        auto put = [&](const UInt8 *bytes, CFIndex n) {
            if (buffer) std::memcpy(buffer + used, bytes, size_t(n));
            used += n;
        };
        // Only plain UTF-16 gets a byte-order mark, written in native order. The mark adds to used
        // but not to converted. If it does not fit it is skipped, and conversion still goes on.
        if (isExternalRepresentation && encoding == kCFStringEncodingUTF16) {
            cf::EncodedChar mark = cf::EncodeChar(u"\uFEFF", 0, encoding);
            if (fits(2)) put(mark.bytes, 2);
        }
        for (size_t i = size_t(range.location); i < text.size();) {
            cf::EncodedChar e = cf::EncodeChar(text, i, encoding);
            // A character with no form in the encoding ends conversion unless a loss byte is
            // given, which then stands in for one unit. For example, "a" followed by a lone
            // surrogate, converted to ASCII with '?', gives "a?" and 2.
            if (!e.units) {
                if (!lossByte) break;
                e.units = 1, e.length = 1, e.bytes[0] = lossByte;
            }
            // Stops before any character that would fit only partly, so output never ends
            // mid-character. A 3-byte UTF-8 character with 2 bytes left is not written.
            if (!fits(CFIndex(e.length))) break;
            put(e.bytes, CFIndex(e.length));
            // Counts units, so a surrogate pair written as 4 UTF-8 bytes adds 2.
            converted += CFIndex(e.units);
            i += e.units;
        }
    }
    if (usedBufLen) *usedBufLen = used;
    return converted;
}

Boolean CFStringGetCString(CFStringRef theString, char *buffer, CFIndex bufferSize, CFStringEncoding encoding) {
    if (!buffer || bufferSize <= 0) return false;
    // Cleared first, so a failure below leaves an empty C string.
    buffer[0] = 0;
    CFIndex length = CFStringGetLength(theString), used = 0;
    auto *bytes = reinterpret_cast<UInt8 *>(buffer);
    // One byte is held back for the terminator. The conversion must take every unit with no loss
    // byte, or the call fails. For example, "abc" in UTF-8 needs a bufferSize of 4.
    if (!As<__CFString>(theString) || CFStringGetBytes(theString, CFRangeMake(0, length), encoding, 0, false, bytes,
                                                       bufferSize - 1, &used) != length) {
        buffer[0] = 0;
        return false;
    }
    // used is at most bufferSize - 1, so the terminator always stays in bounds.
    buffer[used] = 0;
    return true;
}

// Strings keep UTF-16 units, so there is never a C string to point at.
const char *CFStringGetCStringPtr(CFStringRef, CFStringEncoding) { return nullptr; }

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    CFIndex perUnit;
    switch (encoding) {
    case kCFStringEncodingUTF8:
        // A BMP unit takes at most 3 UTF-8 bytes, and a surrogate pair takes 4 bytes for 2 units,
        // so 3 per unit is the upper bound.
        perUnit = 3;
        break;
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE:
        perUnit = 2;
        break;
    default:
        // The one-byte encodings map each unit to at most one byte.
        perUnit = 1;
        break;
    }
    // Guards the multiplication: a negative length, or one whose product would pass LONG_MAX,
    // gives kCFNotFound.
    if (length < 0 || length > LONG_MAX / perUnit) return kCFNotFound;
    return length * perUnit;
}

CFStringEncoding CFStringGetSystemEncoding(void) { return kCFStringEncodingUTF8; }

CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                   CFStringCompareFlags compareOptions) {
    auto *a = As<__CFString>(theString1);
    auto *b = As<__CFString>(theString2);
    // A missing string sorts before a present one, and two missing strings are equal.
    if (!a || !b) return a ? kCFCompareGreaterThan : (b ? kCFCompareLessThan : kCFCompareEqualTo);
    // Only the case-insensitive and numeric flags have any effect; every other compare flag is
    // ignored.
    return CompareTexts(a->text, b->text, compareOptions);
}

Boolean CFStringHasPrefix(CFStringRef theString, CFStringRef prefix) { return HasAffix(theString, prefix, false); }

Boolean CFStringHasSuffix(CFStringRef theString, CFStringRef suffix) { return HasAffix(theString, suffix, true); }

// The maximum length is a hint on the platform; strings here grow as needed.
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) { return cf::CreateMutableString({}); }

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef theString) {
    auto *s = As<__CFString>(theString);
    // The copy is always mutable, whatever theString was, and the capacity hint is ignored.
    return s ? cf::CreateMutableString(s->text) : nullptr;
}

void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString) {
    auto *s = cf::AsMutable<__CFString>(theString);
    auto *a = As<__CFString>(appendedString);
    if (s && a) s->text += std::u16string(a->text);  // a copy first: the string may append itself
}

void CFStringAppendCString(CFMutableStringRef theString, const char *cStr, CFStringEncoding encoding) {
    auto *s = cf::AsMutable<__CFString>(theString);
    std::u16string units;
    // The C string is decoded in full first. If any byte is invalid in the encoding, nothing is
    // appended.
    if (s && cStr && cf::DecodeBytes(reinterpret_cast<const UInt8 *>(cStr), std::strlen(cStr), encoding, false, units))
        s->text += units;
}

void CFStringAppendCharacters(CFMutableStringRef theString, const UniChar *chars, CFIndex numChars) {
    auto *s = cf::AsMutable<__CFString>(theString);
    // A null pointer or a count that is not positive appends nothing.
    if (s && chars && numChars > 0) s->text.append(reinterpret_cast<const char16_t *>(chars), size_t(numChars));
}

void CFStringInsert(CFMutableStringRef str, CFIndex idx, CFStringRef insertedStr) {
    auto *s = cf::AsMutable<__CFString>(str);
    auto *a = As<__CFString>(insertedStr);
    // idx may equal the length, which appends. Inserting a copy guards against inserting a string
    // into itself.
    if (s && a && idx >= 0 && size_t(idx) <= s->text.size()) s->text.insert(size_t(idx), std::u16string(a->text));
}

void CFStringDelete(CFMutableStringRef theString, CFRange range) {
    auto *s = cf::AsMutable<__CFString>(theString);
    // An invalid range deletes nothing, and {length, 0} is a valid no-op.
    if (s && cf::ValidRange(range, CFIndex(s->text.size())))
        s->text.erase(size_t(range.location), size_t(range.length));
}

void CFStringReplaceAll(CFMutableStringRef theString, CFStringRef replacement) {
    auto *s = cf::AsMutable<__CFString>(theString);
    auto *r = As<__CFString>(replacement);
    // An immutable target is left unchanged. The replacement may be any string, mutable or not.
    if (s && r) s->text = std::u16string(r->text);
}

}  // extern "C"
