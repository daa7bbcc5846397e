/*
 * Builds a flat tree of WrittenXml::Node from bytes in one pass of the Scanner, which accepts only
 * the exact forms listed in the header and gives up at the first byte it cannot vouch for. Read
 * makes a Scanner over the caller's bytes and lets Document fill the node vector. Element and Text
 * then recurse through Children, Literal, Reference and CarriedCharacter, always advancing the one
 * read position myAt. Element handles answer from that vector by index, so they stay valid only
 * while their WrittenXml lives.
 */
#include "WrittenXml.h"

#include <Utf8Text.h>

#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <cstring>

namespace model {
namespace {

using Node = WrittenXml::Node;

// Element refuses only when depth exceeds this, so the root (depth 0) and 32 nested levels below
// it are accepted.
constexpr int kMaxDepth = 32;  // well under the general parser's own limit
constexpr qsizetype kMaxSize = 1024 * 1024;  // records and settings files are far smaller

// The declaration must open the bytes exactly; Document tries these in order.
const std::array<QByteArrayView, 2> kDeclarations = {
    R"(<?xml version="1.0" encoding="UTF-8"?>)",
    R"(<?xml version="1.0"?>)",
};
const std::array<QByteArrayView, 3> kDocumentTypes = {
    R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)",
    R"(<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)",
    R"(<!DOCTYPE xmldict PUBLIC "-//Vizizerev//DTD XMLDICT 1.1//EN" "http://www.vizizerev.com/DTDs/XMLDictionary-1.1.dtd">)",
};

// Root names are allowed only at depth 0, Container elements hold only elements, and Text elements
// hold only character data.
enum class Kind { Root, Container, Text };

struct Name {
    QByteArrayView bytes;
    QString text;
    Kind kind;
};

// Node::name points into this static array, so element names need no copying and stay valid for
// the program's life.
const std::array<Name, 15> kNames = {{
    {"plist", QStringLiteral("plist"), Kind::Root},
    {"xmldict", QStringLiteral("xmldict"), Kind::Root},
    {"dict", QStringLiteral("dict"), Kind::Container},
    {"array", QStringLiteral("array"), Kind::Container},
    {"key", QStringLiteral("key"), Kind::Text},
    {"string", QStringLiteral("string"), Kind::Text},
    {"integer", QStringLiteral("integer"), Kind::Text},
    {"real", QStringLiteral("real"), Kind::Text},
    {"date", QStringLiteral("date"), Kind::Text},
    {"data", QStringLiteral("data"), Kind::Text},
    {"file", QStringLiteral("file"), Kind::Text},
    {"color", QStringLiteral("color"), Kind::Text},
    {"true", QStringLiteral("true"), Kind::Text},
    {"false", QStringLiteral("false"), Kind::Text},
    {"null", QStringLiteral("null"), Kind::Text},
}};

bool IsNameByte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A carriage return is not a blank here, since a general parser would rewrite it and the two
// readings would differ.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// What XML 1.0 lets a document carry.
bool IsXMLCharacter(uint32_t c) {
    // Tab, line feed and carriage return are the only controls allowed; surrogates and
    // U+FFFE/U+FFFF fall outside every range and are refused.
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
    return c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Example: U+00E9 is 0xE9, which is below 0x800, so it becomes 0xC3 0xA9. The caller passes only
// values that IsXMLCharacter accepts, which keeps c at or below 0x10FFFF.
void AppendUtf8(QByteArray &out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Reads the bytes from the front; every step answers false, moving nowhere useful, at the
// first thing it is not sure of.
class Scanner {
public:
    explicit Scanner(const QByteArray &bytes) : myText(bytes) {}

    bool Document(std::vector<Node> &nodes);

private:
    bool AtEnd() const { return myAt >= myText.size(); }
    QByteArrayView Rest() const { return myText.sliced(myAt); }
    bool Take(QByteArrayView literal);
    template <size_t N> bool TakeOneOf(const std::array<QByteArrayView, N> &literals);
    void SkipBlanks();
    const Name *TakeName();
    bool Element(std::vector<Node> &nodes, int depth);
    bool Version(Node &node);
    bool Children(std::vector<Node> &nodes, int parent, const Name &name, int depth);
    bool Text(Node &node, const Name &name);
    bool Reference(QByteArray &bytes);
    bool NumericReference(QByteArray &bytes);
    bool CarriedCharacter(QByteArray &bytes, QString &text);
    bool Literal();
    bool Utf8Character();
    bool EndTag(const Name &name);

    QByteArrayView myText;
    qsizetype myAt = 0;
};

// The position moves only on a full match, so a failed Take leaves the scanner where it was.
bool Scanner::Take(QByteArrayView literal) {
    if (myText.size() - myAt < literal.size() || std::memcmp(myText.data() + myAt, literal.data(), size_t(literal.size())) != 0)
        return false;
    myAt += literal.size();
    return true;
}

template <size_t N> bool Scanner::TakeOneOf(const std::array<QByteArrayView, N> &literals) {
    for (const QByteArrayView literal : literals)
        if (Take(literal)) return true;
    return false;
}

void Scanner::SkipBlanks() {
    while (!AtEnd() && IsBlank(myText[myAt])) ++myAt;
}

// The name is the longest run of ASCII letters. An empty run matches nothing because every known
// name has bytes, so front() is never read on an empty view.
const Name *Scanner::TakeName() {
    const qsizetype start = myAt;
    while (!AtEnd() && IsNameByte(myText[myAt])) ++myAt;
    const QByteArrayView name = myText.sliced(start, myAt - start);
    for (const Name &known : kNames)
        if (known.bytes.size() == name.size() && known.bytes.front() == name.front() &&
            std::memcmp(known.bytes.data(), name.data(), size_t(name.size())) == 0)
            return &known;
    return nullptr;
}

// The declaration, a document-type line, the root element, and blanks between them.
bool Scanner::Document(std::vector<Node> &nodes) {
    // The size is checked before anything is read, and the declaration must begin at the first
    // byte.
    if (myText.size() > kMaxSize || !TakeOneOf(kDeclarations)) return false;
    SkipBlanks();
    // A document-type line is optional, but anything starting with "<!" must be one of the known
    // lines in full.
    if (Rest().startsWith("<!") && !TakeOneOf(kDocumentTypes)) return false;
    SkipBlanks();
    if (!Element(nodes, 0)) return false;
    SkipBlanks();
    return AtEnd();
}

// The root, and the root alone, may carry a version.
bool Scanner::Element(std::vector<Node> &nodes, int depth) {
    if (depth > kMaxDepth || !Take("<")) return false;
    const Name *name = TakeName();
    // A root name below the top, or a non-root name at the top, is refused. This also rejects
    // comments and instructions, whose '!' or '?' gives an empty name.
    if (!name || (name->kind == Kind::Root) != (depth == 0)) return false;
    const int index = static_cast<int>(nodes.size());
    // The node is pushed before its contents are read, so its index comes before its children's
    // and index 0 is always the root.
    nodes.push_back(Node{&name->text, {}, -1, -1});
    // Only a space after the root's name is allowed, and only to begin a version attribute; any
    // other attribute fails.
    if (name->kind == Kind::Root && Rest().startsWith(" ") && !Version(nodes.back())) return false;
    // A self-closing element keeps empty text and no children.
    if (Take("/>")) return true;
    if (!Take(">")) return false;
    if (name->kind == Kind::Text) return Text(nodes.back(), *name);
    return Children(nodes, index, *name, depth);
}

bool Scanner::Version(Node &node) {
    if (!Take(R"( version=")")) return false;
    const qsizetype start = myAt;
    while (!AtEnd() && (IsNameByte(myText[myAt]) || HexDigit(myText[myAt]) >= 0 || myText[myAt] == '.')) ++myAt;
    node.text = QString::fromLatin1(myText.sliced(start, myAt - start));
    return Take("\"");
}

// Elements with blanks between them, up to the end tag.
bool Scanner::Children(std::vector<Node> &nodes, int parent, const Name &name, int depth) {
    int previous = -1;
    for (;;) {
        SkipBlanks();
        if (EndTag(name)) return true;
        // The child's index is taken before Element pushes it. Indices are used rather than
        // references because the push may reallocate the vector.
        const int child = static_cast<int>(nodes.size());
        if (!Element(nodes, depth + 1)) return false;
        (previous < 0 ? nodes[size_t(parent)].firstChild : nodes[size_t(previous)].nextSibling) = child;
        previous = child;
    }
}

bool Scanner::EndTag(const Name &name) {
    const qsizetype start = myAt;
    // The name must be the very same kNames entry as the open tag. On any mismatch the position is
    // restored, so Text can try a carried character at the same '<'.
    if (Take("</") && TakeName() == &name && Take(">")) return true;
    myAt = start;
    return false;
}

// Character data up to the end tag, decoded as a general parser decodes it.
bool Scanner::Text(Node &node, const Name &name) {
    // Decoded bytes are gathered and turned into UTF-16 only at the end or at a carried character,
    // so a UTF-8 sequence is never split.
    QByteArray bytes;  // decoded since the last carried character
    for (;;) {
        const qsizetype start = myAt;
        if (!Literal()) return false;
        const QByteArrayView run = myText.sliced(start, myAt - start);
        if (EndTag(name)) {
            // When nothing was decoded before the end tag, the run is converted straight from the
            // input without a copy.
            node.text += framework::Utf8Text(bytes.isEmpty() ? run : QByteArrayView(bytes.append(run)));
            return true;
        }
        bytes.append(run);
        // Literal stopped at '<' or '&', so myAt is in range here. A '<' that is not the end tag
        // must be a carried character.
        if (!(myText[myAt] == '&' ? Reference(bytes) : CarriedCharacter(bytes, node.text))) return false;
    }
}

// Characters that stand for themselves, up to a '<' or '&'; false at a byte that does not,
// or at the end of the bytes.
bool Scanner::Literal() {
    while (!AtEnd()) {
        const char c = myText[myAt];
        if (c == '<' || c == '&') return true;
        // Example: 0xC3 0xA9 is taken as one character, while a lone 0xC3 before '<' fails.
        if (static_cast<unsigned char>(c) >= 0x80) {
            if (!Utf8Character()) return false;
        } else if (c == '\t' || c == '\n' || (c >= 0x20 && c != '>')) {
            ++myAt;
        } else {
            return false;  // a carriage return would become a line feed; a '>' may close "]]"
        }
    }
    return false;
}

bool Scanner::Reference(QByteArray &bytes) {
    static const std::array<std::pair<QByteArrayView, char>, 5> kEntities = {{
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''},
    }};
    for (const auto &[entity, c] : kEntities) {
        if (Take(entity)) {
            bytes += c;
            return true;
        }
    }
    return NumericReference(bytes);
}

// &#digits; or &#xhex digits; naming a character that XML carries.
bool Scanner::NumericReference(QByteArray &bytes) {
    // "&#x" is tried first because "&#" is its prefix.
    const bool hex = Take("&#x");
    if (!hex && !Take("&#")) return false;
    uint32_t c = 0;
    int digits = 0;
    // At most 8 digits, so c cannot overflow: 8 hex digits fit in 32 bits, and 99999999 does too.
    // A ninth digit makes the ';' check fail.
    for (; !AtEnd() && digits < 8; ++digits, ++myAt) {
        const int digit = HexDigit(myText[myAt]);
        if (digit < 0 || (!hex && digit > 9)) break;
        c = c * (hex ? 16 : 10) + uint32_t(digit);
    }
    if (digits == 0 || !IsXMLCharacter(c) || !Take(";")) return false;
    AppendUtf8(bytes, c);
    return true;
}

// <?char U+XXXX?> naming a code unit that XML cannot carry: that unit, between the texts
// on either side.
bool Scanner::CarriedCharacter(QByteArray &bytes, QString &text) {
    // The 6 bytes are the four hex digits and "?>".
    if (!Take("<?char U+") || myText.size() - myAt < 6) return false;
    uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = HexDigit(myText[myAt++]);
        if (digit < 0) return false;
        unit = unit * 16 + uint32_t(digit);
    }
    // Only units XML cannot carry are taken. Example: "a<?char U+0001?>b" gives the text "a", then
    // U+0001, then "b", since such a unit cannot pass through UTF-8 decoding.
    if (IsXMLCharacter(unit) || !Take("?>")) return false;
    text += framework::Utf8Text(bytes);
    bytes.clear();
    text += QChar(char16_t(unit));
    return true;
}

// One well-formed UTF-8 sequence of a character that XML carries.
bool Scanner::Utf8Character() {
    const auto lead = static_cast<unsigned char>(myText[myAt]);
    // Continuation bytes 0x80–0xBF and leads from 0xF8 get length 0 and are refused.
    const int length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || myText.size() - myAt < length) return false;
    // Keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    uint32_t c = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(myText[myAt + i]);
        if ((next & 0xC0) != 0x80) return false;
        c = (c << 6) | (next & 0x3F);
    }
    // Indexed by length. Example: 0xC0 0x80 decodes to 0, below 0x80, so the overlong form is
    // refused.
    static const std::array<uint32_t, 5> kLeast = {0, 0, 0x80, 0x800, 0x10000};  // shortest forms only
    if (c < kLeast[size_t(length)] || !IsXMLCharacter(c)) return false;
    myAt += length;
    return true;
}

}  // namespace

// A negative index, meaning no child or sibling, gives the empty handle that tests false.
WrittenXml::Element::Element(const WrittenXml *document, int index)
    : myDocument(index < 0 ? nullptr : document), myIndex(index) {}

QString WrittenXml::Element::Name() const { return *myDocument->myNodes[size_t(myIndex)].name; }

// Only the root carries an attribute, and only "version".
QString WrittenXml::Element::GetAttribute(const QString &name) const {
    return myIndex == 0 && name == QLatin1StringView("version") ? myDocument->myNodes.front().text : QString();
}

WrittenXml::Element WrittenXml::Element::FirstChildElement() const {
    return Element(myDocument, myDocument->myNodes[size_t(myIndex)].firstChild);
}

WrittenXml::Element WrittenXml::Element::NextSiblingElement() const {
    return Element(myDocument, myDocument->myNodes[size_t(myIndex)].nextSibling);
}

// The root's text holds its version, so the root reports no contents.
QString WrittenXml::Element::Contents() const { return myIndex == 0 ? QString() : myDocument->myNodes[size_t(myIndex)].text; }

std::optional<WrittenXml> WrittenXml::Read(const QByteArray &bytes) {
    WrittenXml document;
    // Nodes are appended as the scanner goes, and a refused document discards them all.
    document.myNodes.reserve(16);  // an item record's elements, in a block small enough for the allocator's fast path
    if (!Scanner(bytes).Document(document.myNodes)) return std::nullopt;
    return document;
}

}  // namespace model
