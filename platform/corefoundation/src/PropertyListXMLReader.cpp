// The XML property-list reader, on libxml2. The parser never reaches the network, never
// loads a DTD and never substitutes entities: a document that still holds an entity
// reference where a value is read is refused, so nothing outside the file gets in. Inside a
// string, the instruction <?char U+XXXX?> stands for a character that XML cannot carry.
#include "Base64.h"
#include "ISODate.h"
#include "NumberInternal.h"
#include "PropertyListInternal.h"
#include "StringInternal.h"

#include <CoreFoundation/CFDate.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <climits>
#include <cstring>
#include <mutex>

namespace cf::plist {
namespace {

const char *Name(const xmlNode *node) { return reinterpret_cast<const char *>(node->name); }
bool Is(const xmlNode *node, const char *name) { return std::strcmp(Name(node), name) == 0; }

bool IsBlank(const xmlNode *node) {
    for (const xmlChar *c = node->content; c && *c; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') return false;
    return true;
}

std::string_view Trimmed(const std::string &text) {
    std::string_view v(text);
    while (!v.empty() && std::strchr(" \t\r\n", v.front())) v.remove_prefix(1);
    while (!v.empty() && std::strchr(" \t\r\n", v.back())) v.remove_suffix(1);
    return v;
}

// The elements among a container's children; false when there is other content than
// elements, blank text, comments and processing instructions.
bool ChildElements(const xmlNode *node, std::vector<const xmlNode *> &out) {
    for (const xmlNode *c = node->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE)
            out.push_back(c);
        else if (c->type == XML_TEXT_NODE && IsBlank(c))
            continue;
        else if (c->type != XML_COMMENT_NODE && c->type != XML_PI_NODE)
            return false;
    }
    return true;
}

// The character data of a leaf element; false when it holds an element or an entity reference.
bool Content(const xmlNode *node, std::string &out) {
    for (const xmlNode *c = node->children; c; c = c->next) {
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
            if (c->content) out += reinterpret_cast<const char *>(c->content);
        } else if (c->type != XML_COMMENT_NODE && c->type != XML_PI_NODE) {
            return false;
        }
    }
    return true;
}

// Decimal or "0x" hexadecimal, with a sign, from -2^63 to 2^64 - 1.
Ref Integer(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) negative = text[0] == '-', text.remove_prefix(1);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) base = 16, text.remove_prefix(2);
    if (text.empty()) return nullptr;
    unsigned __int128 magnitude = 0;
    for (char c : text) {
        int digit = (c >= '0' && c <= '9')                                   ? c - '0'
                    : (base == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') ? (c | 0x20) - 'a' + 10
                                                                             : -1;
        if (digit < 0) return nullptr;
        magnitude = magnitude * unsigned(base) + unsigned(digit);
        if (magnitude > UINT64_MAX) return nullptr;
    }
    if (negative && magnitude > (unsigned __int128)1 << 63) return nullptr;
    __int128 value = negative ? -(__int128)magnitude : (__int128)magnitude;
    return Ref(cf::CreateInteger(value));
}

Ref Real(std::string_view text) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    double value;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return nullptr;
    return Ref(CFNumberCreate(nullptr, kCFNumberFloat64Type, &value));
}

// Control characters other than tab, line feed and carriage return are no XML, nor are U+FFFE
// and U+FFFF, yet the platform writes them into strings as they are (a file name may hold one),
// and so did this library before it wrote them as instructions. In a UTF-8 document they are
// carried through libxml2 as the noncharacters U+FDD0 + c (U+FFFE and U+FFFF in the places of
// tab and line feed, which never need carrying) and put back in the strings read; a document
// that already holds those noncharacters is refused then.
class ControlCharacters {
public:
    // The document to parse: the input itself, a copy with the characters carried, or nothing.
    static std::optional<std::string_view> Carry(std::string_view input, std::string &copy) {
        bool any = false;
        for (size_t at = 0; at < input.size() && !any; ++at) any = Raw(input, at).first > 0;
        if (!any || !IsUTF8(input)) return input;
        for (size_t at = input.find("\xEF\xB7"); at != std::string_view::npos; at = input.find("\xEF\xB7", at + 1))
            if (at + 2 < input.size() && UInt8(input[at + 2]) >= 0x90 && UInt8(input[at + 2]) <= 0xAF)
                return std::nullopt;
        for (size_t at = 0; at < input.size();) {
            const auto [length, unit] = Raw(input, at);
            if (length == 0) {
                copy += input[at++];
                continue;
            }
            const char16_t carrier = unit == 0xFFFE ? kFirst + '\t' : unit == 0xFFFF ? kFirst + '\n' : kFirst + unit;
            copy += "\xEF\xB7";
            copy += char(0x90 + (carrier - kFirst));
            at += length;
        }
        return std::string_view(copy);
    }

    static void Restore(std::u16string &units) {
        for (char16_t &u : units) {
            if (u < kFirst || u >= kFirst + 0x20) continue;
            u = u == kFirst + '\t' ? 0xFFFE : u == kFirst + '\n' ? 0xFFFF : u - kFirst;
        }
    }

private:
    static constexpr char16_t kFirst = 0xFDD0;

    // The raw character at `at` that libxml2 refuses: its length in bytes (0 for none), its unit.
    static std::pair<size_t, char16_t> Raw(std::string_view input, size_t at) {
        const UInt8 c = UInt8(input[at]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return {1, c};
        if (c != 0xEF || input.substr(at + 1, 1) != "\xBF" || at + 2 >= input.size()) return {0, 0};
        if (UInt8(input[at + 2]) == 0xBE) return {3, 0xFFFE};
        if (UInt8(input[at + 2]) == 0xBF) return {3, 0xFFFF};
        return {0, 0};
    }

    // No UTF-16 (a byte-order mark or a zero byte in "<?") and no other declared encoding.
    static bool IsUTF8(std::string_view input) {
        if (input.starts_with("\xFE\xFF") || input.starts_with("\xFF\xFE")) return false;
        if (input.size() >= 2 && (input[0] == '\0' || input[1] == '\0')) return false;
        if (!input.starts_with("<?xml")) return true;
        std::string_view declaration = input.substr(0, input.find("?>"));
        size_t at = declaration.find("encoding");
        if (at == std::string_view::npos) return true;
        std::string_view rest = declaration.substr(at);
        return rest.find("UTF-8") != std::string_view::npos || rest.find("utf-8") != std::string_view::npos;
    }
};

class XMLReader {
public:
    XMLReader(const Builder &builder, bool restoreControls) : myBuilder(builder), myRestoreControls(restoreControls) {}
    Ref Value(const xmlNode *node, int depth);

private:
    Ref Leaf(const xmlNode *node);
    Ref Array(const xmlNode *node, int depth);
    Ref Dictionary(const xmlNode *node, int depth);
    Ref String(const xmlNode *node) const;

    const Builder &myBuilder;
    const bool myRestoreControls;
};

// A string's text, with every character that came as an instruction of ours put back; null
// when it holds an element, an entity reference or such an instruction that names nothing.
Ref XMLReader::String(const xmlNode *node) const {
    std::u16string units;
    for (const xmlNode *c = node->children; c; c = c->next) {
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
            std::u16string text;
            const char *bytes = c->content ? reinterpret_cast<const char *>(c->content) : "";
            if (!cf::DecodeBytes(reinterpret_cast<const UInt8 *>(bytes), std::strlen(bytes), kCFStringEncodingUTF8,
                                 false, text))
                return nullptr;
            if (myRestoreControls) ControlCharacters::Restore(text);
            units += text;
        } else if (c->type == XML_PI_NODE && Is(c, kCharacterTarget)) {
            auto unit = CharacterOfInstruction(c->content ? reinterpret_cast<const char *>(c->content) : "");
            if (!unit) return nullptr;
            units += *unit;
        } else if (c->type != XML_COMMENT_NODE && c->type != XML_PI_NODE) {
            return nullptr;
        }
    }
    return myBuilder.String(std::move(units));
}

Ref XMLReader::Value(const xmlNode *node, int depth) {
    if (depth > kMaxDepth) return nullptr;
    if (Is(node, "array")) return Array(node, depth);
    if (Is(node, "dict")) return Dictionary(node, depth);
    return Leaf(node);
}

Ref XMLReader::Leaf(const xmlNode *node) {
    if (Is(node, "string")) return String(node);
    std::string text;
    if (!Content(node, text)) return nullptr;
    if (Is(node, "integer")) return Integer(Trimmed(text));
    if (Is(node, "real")) return Real(Trimmed(text));
    if (Is(node, "true") || Is(node, "false")) {
        if (!Trimmed(text).empty()) return nullptr;
        return Ref(CFRetain(Is(node, "true") ? kCFBooleanTrue : kCFBooleanFalse));
    }
    if (Is(node, "date")) {
        auto time = cf::ParseISODate(Trimmed(text));
        return time ? Ref(CFDateCreate(nullptr, *time)) : nullptr;
    }
    if (Is(node, "data")) {
        auto bytes = cf::Base64Decode(text);
        return bytes ? myBuilder.Data(bytes->data(), bytes->size()) : nullptr;
    }
    return nullptr;
}

Ref XMLReader::Array(const xmlNode *node, int depth) {
    std::vector<const xmlNode *> children;
    if (!ChildElements(node, children)) return nullptr;
    std::vector<Ref> values;
    for (const xmlNode *c : children) {
        values.push_back(Value(c, depth + 1));
        if (!values.back()) return nullptr;
    }
    return myBuilder.Array(values);
}

// <key> and value elements alternate.
Ref XMLReader::Dictionary(const xmlNode *node, int depth) {
    std::vector<const xmlNode *> children;
    if (!ChildElements(node, children) || children.size() % 2) return nullptr;
    std::vector<Ref> keys, values;
    for (size_t i = 0; i < children.size(); i += 2) {
        if (!Is(children[i], "key")) return nullptr;
        keys.push_back(String(children[i]));
        values.push_back(Value(children[i + 1], depth + 1));
        if (!keys.back() || !values.back()) return nullptr;
    }
    return myBuilder.Dictionary(keys, values);
}

struct DocumentFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};

}  // namespace

Ref ReadXML(const UInt8 *bytes, size_t length, const Builder &builder) {
    if (length == 0 || length > INT_MAX) return nullptr;
    std::string copy;
    auto document = ControlCharacters::Carry(std::string_view(reinterpret_cast<const char *>(bytes), length), copy);
    if (!document || document->size() > INT_MAX) return nullptr;
    static std::once_flag initialised;
    std::call_once(initialised, xmlInitParser);
    // Without XML_PARSE_NOENT, DTDLOAD or HUGE: no substitution, no loading, libxml2's own limits.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    std::unique_ptr<xmlDoc, DocumentFree> doc(
        xmlReadMemory(document->data(), int(document->size()), nullptr, nullptr, options));
    if (!doc) return nullptr;
    const xmlNode *root = xmlDocGetRootElement(doc.get());
    if (!root) return nullptr;
    XMLReader reader(builder, !copy.empty());
    if (!Is(root, "plist")) return reader.Value(root, 0);
    std::vector<const xmlNode *> children;
    if (!ChildElements(root, children) || children.size() != 1) return nullptr;
    return reader.Value(children[0], 0);
}

}  // namespace cf::plist
