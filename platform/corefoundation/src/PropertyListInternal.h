// Property lists inside the library: the limits every reader keeps, the builder through
// which both readers make objects with the caller's mutability, and the format entry points.
#pragma once

#include <CoreFoundation/CFPropertyList.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cf::plist {

// Larger input is refused before it is parsed; deeper nesting is refused while parsing.
constexpr size_t kMaxInputSize = 16 << 20;
constexpr int kMaxDepth = 128;

struct Releaser {
    void operator()(const void *object) const { CFRelease(object); }
};
using Ref = std::unique_ptr<const void, Releaser>;

// Makes strings, data and containers, mutable as the reader's option asks.
class Builder {
public:
    explicit Builder(CFOptionFlags mutability) : myMutability(mutability) {}
    Ref String(std::u16string units) const;
    Ref Data(const UInt8 *bytes, size_t length) const;
    Ref Array(const std::vector<Ref> &values) const;
    // A key given twice keeps its last value.
    Ref Dictionary(const std::vector<Ref> &keys, const std::vector<Ref> &values) const;
    bool MutableLeaves() const { return myMutability == kCFPropertyListMutableContainersAndLeaves; }
    bool MutableContainers() const { return myMutability != kCFPropertyListImmutable; }

private:
    CFOptionFlags myMutability;
};

// A character that XML 1.0 cannot carry (a control other than tab, line feed and carriage
// return, U+FFFE, U+FFFF, a lone surrogate) is written inside a string as the processing
// instruction <?char U+XXXX?>, XXXX its UTF-16 code unit in upper-case hexadecimal. The main
// application's XML documents (its dictionary store) read and write the same form.
constexpr char kCharacterTarget[] = "char";
// Whether XML can hold the unit as a character (a unit of a surrogate pair aside).
bool IsXMLCharacter(char16_t unit);
std::string CharacterInstruction(char16_t unit);
// The unit that the instruction's data ("U+XXXX") names; nothing for other data or for a
// unit that XML can hold as it is.
std::optional<char16_t> CharacterOfInstruction(std::string_view data);

// The XML text (format 1.0) of a property list; nothing when it holds an object that no
// property list can hold, a key that is no string, a cycle or nesting past kMaxDepth.
std::optional<std::string> WriteXML(CFPropertyListRef plist);
// Each answers null on any malformed input.
Ref ReadXML(const UInt8 *bytes, size_t length, const Builder &builder);
Ref ReadBinary(const UInt8 *bytes, size_t length, const Builder &builder);

}  // namespace cf::plist
