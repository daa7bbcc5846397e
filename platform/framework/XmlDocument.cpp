/*
 * Turns libxml2's parse tree into the framework's own nodes and writes those nodes back as text.
 * ParseTree parses bytes with a reused parser context. Parse then copies the result into XmlNodes
 * through CopyChildren and frees it, while ParsedXml keeps it and reads it in place. On the way
 * out, Write and Escaped turn characters that XML cannot carry into <?char U+XXXX?> instructions,
 * which InstructionCharacter maps back to text on reading. Adjacent texts merge while copying, so
 * a carried character rejoins the text around it.
 */
#include "XmlDocument.h"

#include "Utf8Text.h"

#include <QRegularExpression>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace framework {
namespace {

// Decodes through Utf8Text so that a leading U+FEFF in a name or text is kept.
QString Text(const xmlChar *text) { return Utf8Text(reinterpret_cast<const char *>(text)); }

// Example: name "href" in a namespace with prefix "xlink" gives "xlink:href". A default namespace
// has no prefix, so its names stay bare.
QString QualifiedName(const xmlChar *name, const xmlNs *ns) {
    return ns && ns->prefix ? Text(ns->prefix) + ':' + Text(name) : Text(name);
}

// A character that XML 1.0 cannot carry (a control other than tab, line feed and carriage
// return, U+FFFE, U+FFFF, a lone surrogate) travels in text as the processing instruction
// <?char U+XXXX?>, XXXX its UTF-16 code unit, as in Core Foundation's property lists.
const QRegularExpression kCharacterData(QStringLiteral("^U\\+([0-9A-Fa-f]{4})$"));

// Below U+0020 only tab, line feed and carriage return pass. Each surrogate half fails on its own,
// so callers must let valid pairs through first.
bool IsXMLCharacter(char16_t unit) {
    if (unit < 0x20) return unit == '\t' || unit == '\n' || unit == '\r';
    return unit < 0xFFFE && !QChar::isSurrogate(unit);
}

QString CharacterInstruction(QChar unit) {
    // Example: U+0001 gives number "1", uppercased and right-padded to four with '0', so "<?char
    // U+0001?>".
    return QStringLiteral("<?char U+%1?>").arg(QString::number(unit.unicode(), 16).toUpper(), 4, QChar('0'));
}

// The character that an instruction of that form names; nothing for any other.
std::optional<QChar> InstructionCharacter(const xmlNode *node) {
    // The instruction's target must be exactly "char".
    if (std::strcmp(reinterpret_cast<const char *>(node->name), "char") != 0) return std::nullopt;
    const QRegularExpressionMatch match = kCharacterData.match(Text(node->content));
    if (!match.hasMatch()) return std::nullopt;
    const auto unit = static_cast<char16_t>(match.captured(1).toUInt(nullptr, 16));
    // A unit that XML can carry is never written in this form, so such an instruction stays an
    // ordinary instruction. For example, <?char U+0041?> is not read as "A".
    if (IsXMLCharacter(unit)) return std::nullopt;
    return QChar(unit);
}

// Characters that would not read back as themselves are written as references; a carriage
// return, for one, would otherwise become a line feed.
QString Escaped(const QString &text, bool attribute) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A high surrogate followed by a low one is a valid character and is copied as is. A lone
        // half fails IsXMLCharacter below.
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (pair) {
            out += c;
            out += text[++i];
            continue;
        }
        // A processing instruction cannot stand inside an attribute value, so only text gets the
        // instruction form.
        if (!attribute && !IsXMLCharacter(c.unicode())) {
            out += CharacterInstruction(c);
            continue;
        }
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        // The parser turns a literal carriage return into a line feed, so it always goes as a
        // reference.
        case '\r': out += QLatin1String("&#13;"); break;
        // A double quote needs escaping only inside the double-quoted attribute values that Write
        // produces.
        case '"': out += attribute ? QLatin1String("&quot;") : QLatin1String("\""); break;
        // Inside attribute values the parser normalizes a literal line feed or tab to a blank, so
        // they go as references; in text they read back unchanged.
        case '\n': out += attribute ? QLatin1String("&#10;") : QLatin1String("\n"); break;
        case '\t': out += attribute ? QLatin1String("&#9;") : QLatin1String("\t"); break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

const std::shared_ptr<XmlNode> &XmlNode::Child(int index) const {
    // Indices run from 0 to ChildCount() - 1.
    if (index < 0 || index >= ChildCount()) throw OutOfBoundsException();
    return myChildren[static_cast<size_t>(index)];
}

std::shared_ptr<XmlNode> XmlNode::LastChild() const { return myChildren.empty() ? nullptr : myChildren.back(); }

void XmlNode::AppendChild(std::shared_ptr<XmlNode> child) {
    // Only this node's list gains the child; myParent is a plain back pointer, and ownership stays
    // with the vector.
    child->myParent = this;
    myChildren.push_back(std::move(child));
}

void XmlNode::InsertBefore(std::shared_ptr<XmlNode> child, const XmlNode &before) {
    // The child is found by identity, not by equal content. OutOfBoundsException is thrown when
    // `before` is not one of this node's children.
    const auto at = std::find_if(myChildren.begin(), myChildren.end(),
                                 [&](const std::shared_ptr<XmlNode> &node) { return node.get() == &before; });
    if (at == myChildren.end()) throw OutOfBoundsException();
    child->myParent = this;
    myChildren.insert(at, std::move(child));
}

QString XmlNode::GetAttribute(const QString &name) const {
    // Linear search with exact name match. A missing attribute and an empty value both give empty;
    // HasAttribute tells them apart.
    for (const auto &[key, value] : myAttributes)
        if (key == name) return value;
    return {};
}

bool XmlNode::HasAttribute(const QString &name) const {
    return std::any_of(myAttributes.begin(), myAttributes.end(), [&](const auto &a) { return a.first == name; });
}

void XmlNode::SetAttribute(const QString &name, const QString &value) {
    // An existing attribute keeps its place, and new ones go last, so Write emits attributes in
    // the order they were first set.
    for (auto &[key, old] : myAttributes) {
        if (key == name) {
            old = value;
            return;
        }
    }
    myAttributes.emplace_back(name, value);
}

QString XmlNode::ToString() const {
    QString out;
    // The declaration is followed directly by the root, with no line break.
    if (myType == Type::Document) out = QLatin1String(R"(<?xml version="1.0" encoding="UTF-8"?>)");
    Write(out);
    return out;
}

QString XmlNode::Contents() const {
    QString contents;
    // Text children add their raw text while other children add their escaped XML. Example: text
    // "a<b" followed by an empty element i gives "a<b<i/>".
    for (const auto &child : myChildren) contents += child->myType == Type::Text ? child->myValue : child->ToString();
    return contents;
}

void XmlNode::Write(QString &out) const {
    switch (myType) {
    case Type::Text: out += Escaped(myValue, false); return;
    // Other nodes hold finished XML and are emitted unescaped.
    case Type::Other: out += myValue; return;
    case Type::Document:
        for (const auto &child : myChildren) child->Write(out);
        return;
    case Type::Element: break;
    }
    out += '<' + myName;
    for (const auto &[name, value] : myAttributes) out += ' ' + name + "=\"" + Escaped(value, true) + '"';
    // An element with no children is written self-closed as "<x/>". One whose only child is an
    // empty text is written "<x></x>".
    if (myChildren.empty()) {
        out += QLatin1String("/>");
        return;
    }
    out += '>';
    for (const auto &child : myChildren) child->Write(out);
    out += "</" + myName + '>';
}

std::shared_ptr<XmlNode> XmlDocument::CreateElement(const QString &name) {
    // The constructor is protected, so std::make_shared cannot reach it; the node is made with new
    // here.
    return std::shared_ptr<XmlNode>(new XmlNode(Type::Element, name, {}));
}

std::shared_ptr<XmlNode> XmlDocument::CreateTextNode(const QString &text) {
    return std::shared_ptr<XmlNode>(new XmlNode(Type::Text, {}, text));
}

std::shared_ptr<XmlNode> XmlDocument::Other(const QString &xml) {
    return std::shared_ptr<XmlNode>(new XmlNode(Type::Other, {}, xml));
}

std::shared_ptr<XmlNode> XmlDocument::DocumentElement() const {
    // The first element child; comments and instructions before the root are skipped.
    for (const auto &child : myChildren)
        if (child->NodeType() == Type::Element) return child;
    return nullptr;
}

void XmlDocument::LoadXml(const QString &text) {
    XmlParser parser;
    // The text is re-encoded as UTF-8 and parsed as UTF-8 whatever its declaration names.
    Parse(text.toUtf8(), "UTF-8", parser);
}

void XmlDocument::LoadXml(const QByteArray &bytes) {
    XmlParser parser;
    // With no encoding given, libxml2 takes it from the byte-order mark or the declaration.
    Parse(bytes, nullptr, parser);
}

// The depth is bounded by the parser's own limit on nesting (no XML_PARSE_HUGE).
void XmlDocument::CopyChildren(const xmlNode *from, XmlNode &to) {
    for (const xmlNode *node = from->children; node; node = node->next) {
        std::shared_ptr<XmlNode> copy;
        switch (node->type) {
        case XML_ELEMENT_NODE:
            copy = XmlDocument::CreateElement(QualifiedName(node->name, node->ns));
            for (const xmlAttr *a = node->properties; a; a = a->next) {
                // The attribute's value as one string, allocated by libxml2 and freed right after
                // it is copied.
                xmlChar *value = xmlNodeListGetString(node->doc, a->children, 1);
                copy->SetAttribute(QualifiedName(a->name, a->ns), Text(value));
                xmlFree(value);
            }
            CopyChildren(node, *copy);
            break;
        case XML_TEXT_NODE:
        // CDATA becomes plain text, and it merges with the text beside it below.
        case XML_CDATA_SECTION_NODE: copy = XmlDocument::CreateTextNode(Text(node->content)); break;
        case XML_COMMENT_NODE: copy = Other("<!--" + Text(node->content) + "-->"); break;
        case XML_PI_NODE:
            // A carried character becomes a text node, so the merge below joins it to its
            // neighbours.
            if (const std::optional<QChar> unit = InstructionCharacter(node)) {
                copy = XmlDocument::CreateTextNode(*unit);
                break;
            }
            // A blank separates target and data only when there is data: "<?pi?>" versus "<?pi
            // data?>".
            copy = Other("<?" + Text(node->name) +
                         (node->content && *node->content ? ' ' + Text(node->content) : QString()) + "?>");
            break;
        // Entity references are never expanded; they are kept as "&name;" and written back
        // verbatim.
        case XML_ENTITY_REF_NODE: copy = Other('&' + Text(node->name) + ';'); break;
        default: continue;  // the document type and what it declares
        }
        // Text on either side of a carried character is one text with it.
        const std::shared_ptr<XmlNode> last = to.LastChild();
        // Example: "a<?char U+0001?>b" arrives as text "a", an instruction and text "b". The
        // result is one text "a", U+0001, "b".
        if (copy->myType == Type::Text && last && last->myType == Type::Text)
            last->myValue += copy->myValue;
        else
            to.AppendChild(std::move(copy));
    }
}

xmlDoc *XmlDocument::ParseTree(const QByteArray &bytes, const char *encoding, XmlParser &parser) {
    // The size check comes first, and it is what makes the int cast below fit: at most 16 MiB.
    if (bytes.size() > kMaxSize) throw XmlException("XML document too large");
    // The context is null when XmlParser could not make one.
    if (!parser.Context()) throw XmlException("no XML parser");
    // No XML_PARSE_NOENT (entities stay references), no DTD loading or attribute defaults,
    // no network; blanks are kept, CDATA becomes text. Names are not shared through the
    // parser's dictionary, whose use takes a lock that all threads share.
    const int options =
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | XML_PARSE_NODICT;
    xmlDoc *doc = xmlCtxtReadMemory(parser.Context(), bytes.constData(), static_cast<int>(bytes.size()), nullptr,
                                    encoding, options);
    // libxml2 returns null both for text that is not well formed and for nesting past its limit.
    if (!doc) throw XmlException("not a well-formed XML document");
    return doc;
}

void XmlDocument::Parse(const QByteArray &bytes, const char *encoding, XmlParser &parser) {
    // Parsing happens before myChildren is cleared, so a throwing parse leaves the old content in
    // place.
    xmlDoc *doc = ParseTree(bytes, encoding, parser);
    myChildren.clear();
    // xmlDoc starts with the same leading fields as xmlNode, so its children are walked through
    // the node view.
    CopyChildren(reinterpret_cast<const xmlNode *>(doc), *this);
    xmlFreeDoc(doc);
}

namespace {

const xmlNode *ElementFrom(const xmlNode *node) {
    while (node && node->type != XML_ELEMENT_NODE) node = node->next;
    return node;
}

}  // namespace

ParsedXml::ParsedXml(const QByteArray &bytes, XmlParser &parser)
    : myDoc(XmlDocument::ParseTree(bytes, nullptr, parser)) {}

// Every Element taken from this document points into myDoc, so none may be used after this.
ParsedXml::~ParsedXml() { xmlFreeDoc(myDoc); }

ParsedXml::Element ParsedXml::DocumentElement() const { return Element(ElementFrom(myDoc->children)); }

// Gives the same qualified name that the copied XmlNode would carry.
QString ParsedXml::Element::Name() const { return QualifiedName(myNode->name, myNode->ns); }

QString ParsedXml::Element::GetAttribute(const QString &name) const {
    for (const xmlAttr *a = myNode->properties; a; a = a->next) {
        if (QualifiedName(a->name, a->ns) != name) continue;
        xmlChar *value = xmlNodeListGetString(myNode->doc, a->children, 1);
        const QString text = Text(value);
        xmlFree(value);
        return text;
    }
    return {};
}

// Non-element children such as text and comments are skipped, as they are for siblings below.
ParsedXml::Element ParsedXml::Element::FirstChildElement() const { return Element(ElementFrom(myNode->children)); }

ParsedXml::Element ParsedXml::Element::NextSiblingElement() const { return Element(ElementFrom(myNode->next)); }

QString ParsedXml::Element::Contents() const {
    // Text alone, the usual content, is read where it lies; anything else as the copy shows it.
    QString contents;
    for (const xmlNode *node = myNode->children; node; node = node->next) {
        // Text and CDATA content is raw, unescaped text, as XmlNode::Contents gives for text
        // children.
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            contents += Text(node->content);
        } else if (const auto unit = node->type == XML_PI_NODE ? InstructionCharacter(node) : std::nullopt) {
            contents += *unit;
        } else {
            // At the first child of any other kind, the partial result is dropped. All children
            // are copied into a scratch element, and XmlNode::Contents answers for them. Example:
            // "x<b/>y" gives "x<b/>y".
            XmlNode copy(XmlNode::Type::Element, {}, {});
            XmlDocument::CopyChildren(myNode, copy);
            return copy.Contents();
        }
    }
    return contents;
}

}  // namespace framework
