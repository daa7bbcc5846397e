// The XML property-list writer: the platform's layout byte for byte (tab indentation,
// empty containers as <dict/> and <array/>, Base64 lines at the element's indentation),
// with dictionary keys sorted so that the same dictionary always gives the same file. Every
// string has a form: what XML 1.0 cannot carry is written as <?char U+XXXX?>, so the writer
// never makes a document that a reader refuses.
#include "Base64.h"
#include "ISODate.h"
#include "NumberInternal.h"
#include "PropertyListInternal.h"
#include "StringInternal.h"

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFDictionary.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace cf::plist {
namespace {

constexpr char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
constexpr char kFooter[] = "</plist>\n";

class XMLWriter {
public:
    bool Value(CFTypeRef value, int depth);
    std::string &Text() { return myOut; }

private:
    void Indent(int depth) { myOut.append(size_t(depth), '\t'); }
    void Line(int depth, std::string_view text) {
        Indent(depth);
        myOut.append(text);
        myOut += '\n';
    }
    void Element(int depth, std::string_view tag, std::string_view text) {
        Indent(depth);
        myOut.append("<").append(tag).append(">").append(text).append("</").append(tag).append(">\n");
    }
    void String(int depth, std::string_view tag, CFStringRef string);
    void Number(int depth, const __CFNumber &number);
    void Data(int depth, CFDataRef data);
    bool Date(int depth, CFDateRef date);
    bool Array(int depth, CFArrayRef array);
    bool Dictionary(int depth, CFDictionaryRef dict);

    std::string myOut;
};

void AppendEscaped(std::string &out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\r':  // as a reference, so that readers do not turn it into a line feed
            out += "&#13;";
            break;
        default:
            out += c;
        }
    }
}

// The text of a string element. A character that XML 1.0 cannot carry (a control other than
// tab, line feed and carriage return, U+FFFE, U+FFFF, a lone surrogate) goes out as a
// processing instruction that names its code unit, which every reader of ours puts back.
std::string StringText(std::u16string_view units) {
    std::string out;
    for (size_t i = 0; i < units.size();) {
        const EncodedChar c = EncodeChar(units, i, kCFStringEncodingUTF8);
        if (c.units == 0 || (c.units == 1 && !IsXMLCharacter(units[i]))) {
            out += CharacterInstruction(units[i]);
            ++i;
            continue;
        }
        AppendEscaped(out, std::string_view(reinterpret_cast<const char *>(c.bytes), c.length));
        i += c.units;
    }
    return out;
}

std::string RealText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "+infinity" : "-infinity";
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

void XMLWriter::String(int depth, std::string_view tag, CFStringRef string) {
    Element(depth, tag, StringText(cf::As<__CFString>(string)->text));
}

void XMLWriter::Number(int depth, const __CFNumber &number) {
    if (number.IsFloat()) return Element(depth, "real", RealText(number.real));
    Element(depth, "integer", number.Describe());
}

void XMLWriter::Data(int depth, CFDataRef data) {
    Line(depth, "<data>");
    // Lines narrow as the indentation (a tab counted as 8 columns) grows, never below 16.
    size_t width = size_t(std::max(16, 76 - 8 * depth));
    std::string lines = Base64Lines(CFDataGetBytePtr(data), size_t(CFDataGetLength(data)), width);
    for (size_t start = 0; start < lines.size();) {
        size_t end = lines.find('\n', start);
        Line(depth, std::string_view(lines).substr(start, end - start));
        start = end + 1;
    }
    Line(depth, "</data>");
}

bool XMLWriter::Date(int depth, CFDateRef date) {
    auto text = FormatISODate(CFDateGetAbsoluteTime(date));
    if (text) Element(depth, "date", *text);
    return text.has_value();
}

bool XMLWriter::Array(int depth, CFArrayRef array) {
    CFIndex count = CFArrayGetCount(array);
    if (count == 0) {
        Line(depth, "<array/>");
        return true;
    }
    Line(depth, "<array>");
    for (CFIndex i = 0; i < count; ++i)
        if (!Value(CFArrayGetValueAtIndex(array, i), depth + 1)) return false;
    Line(depth, "</array>");
    return true;
}

bool XMLWriter::Dictionary(int depth, CFDictionaryRef dict) {
    CFIndex count = CFDictionaryGetCount(dict);
    if (count == 0) {
        Line(depth, "<dict/>");
        return true;
    }
    std::vector<const void *> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    std::vector<size_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i) {
        if (CFGetTypeID(keys[i]) != CFStringGetTypeID()) return false;
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return CFStringCompare(static_cast<CFStringRef>(keys[a]), static_cast<CFStringRef>(keys[b]), 0) < 0;
    });
    Line(depth, "<dict>");
    for (size_t i : order) {
        String(depth + 1, "key", static_cast<CFStringRef>(keys[i]));
        if (!Value(values[i], depth + 1)) return false;
    }
    Line(depth, "</dict>");
    return true;
}

// Depth bounds the walk, which also stops any cycle through mutable containers.
bool XMLWriter::Value(CFTypeRef value, int depth) {
    if (!value || depth > kMaxDepth) return false;
    CFTypeID type = CFGetTypeID(value);
    if (type == CFArrayGetTypeID()) return Array(depth, static_cast<CFArrayRef>(value));
    if (type == CFDictionaryGetTypeID()) return Dictionary(depth, static_cast<CFDictionaryRef>(value));
    if (type == CFDateGetTypeID()) return Date(depth, static_cast<CFDateRef>(value));
    if (type == CFStringGetTypeID())
        String(depth, "string", static_cast<CFStringRef>(value));
    else if (type == CFNumberGetTypeID())
        Number(depth, *cf::As<__CFNumber>(value));
    else if (type == CFBooleanGetTypeID())
        Line(depth, CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? "<true/>" : "<false/>");
    else if (type == CFDataGetTypeID())
        Data(depth, static_cast<CFDataRef>(value));
    else
        return false;
    return true;
}

}  // namespace

std::optional<std::string> WriteXML(CFPropertyListRef plist) {
    XMLWriter writer;
    writer.Text() = kHeader;
    if (!writer.Value(plist, 0)) return std::nullopt;
    writer.Text() += kFooter;
    return std::move(writer.Text());
}

}  // namespace cf::plist
