// The framework's XML documents: a tree of elements, text and other nodes that code builds
// node by node, serializes exactly as built (the serializer adds no whitespace of its own) and
// parses from text with every whitespace text kept. Parsing never touches the network, never
// loads a DTD, never expands an entity and refuses documents that are too large or too deep.
// Text may hold any UTF-16: a character that XML 1.0 cannot carry is written as the instruction
// <?char U+XXXX?> (the form of Core Foundation's property lists) and read back as itself.
#pragma once

#include "Errors.h"
#include "XmlParser.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace framework {

// The text given to LoadXml is not a well-formed document (or is too large or too deep).
class XmlException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
};

class XmlNode {
public:
    // Other: comments, processing instructions and unexpanded entity references.
    enum class Type { Document, Element, Text, Other };

    XmlNode(const XmlNode &) = delete;
    XmlNode &operator=(const XmlNode &) = delete;
    virtual ~XmlNode() = default;

    Type NodeType() const { return myType; }
    const QString &Name() const { return myName; }  // an element's name, else empty
    const QString &Value() const { return myValue; }  // a text node's text, else empty

    XmlNode *Parent() const { return myParent; }
    int ChildCount() const { return static_cast<int>(myChildren.size()); }
    const std::shared_ptr<XmlNode> &Child(int index) const;  // from 0; OutOfBoundsException outside
    std::shared_ptr<XmlNode> LastChild() const;  // nil when there is none
    void AppendChild(std::shared_ptr<XmlNode> child);
    // Puts the child just before `before`, which must be a child of this node.
    void InsertBefore(std::shared_ptr<XmlNode> child, const XmlNode &before);

    QString GetAttribute(const QString &name) const;  // empty when there is none
    bool HasAttribute(const QString &name) const;
    void SetAttribute(const QString &name, const QString &value);

    // The node as XML text; a document starts with its XML declaration.
    QString ToString() const;
    // What the node holds: its text children as their text, every other child as its XML.
    QString Contents() const;

protected:
    XmlNode(Type type, QString name, QString value) : myType(type), myName(std::move(name)), myValue(std::move(value)) {}

private:
    friend class XmlDocument;
    friend class ParsedXml;
    void Write(QString &out) const;

    Type myType;
    QString myName;
    QString myValue;  // text; for Other nodes their XML text
    XmlNode *myParent = nullptr;
    std::vector<std::shared_ptr<XmlNode>> myChildren;
    std::vector<std::pair<QString, QString>> myAttributes;
};

class XmlDocument : public XmlNode {
public:
    static constexpr qsizetype kMaxSize = 16 * 1024 * 1024;

    XmlDocument() : XmlNode(Type::Document, {}, {}) {}

    static std::shared_ptr<XmlNode> CreateElement(const QString &name);
    static std::shared_ptr<XmlNode> CreateTextNode(const QString &text);
    std::shared_ptr<XmlNode> DocumentElement() const;  // the root element, nil when none

    // Replaces the document's content with the parsed text; XmlException when it is not a
    // well-formed document. Text is parsed as the characters it holds; bytes are decoded as
    // their XML declaration says (UTF-8 when it says nothing).
    void LoadXml(const QString &text);
    void LoadXml(const QByteArray &bytes);

private:
    friend class ParsedXml;
    static std::shared_ptr<XmlNode> Other(const QString &xml);  // copied as it was written
    static void CopyChildren(const _xmlNode *from, XmlNode &to);  // libxml2's tree into ours
    // libxml2's tree of the text, for the caller to free; XmlException when it is none.
    static _xmlDoc *ParseTree(const QByteArray &bytes, const char *encoding, XmlParser &parser);
    void Parse(const QByteArray &bytes, const char *encoding, XmlParser &parser);
};

// A document parsed as XmlDocument::LoadXml(bytes) parses it, read where the parser left it
// rather than copied into XmlNodes: for readers that only look. Its elements answer as the
// XmlNodes of the copy would, and are valid while the document lives.
class ParsedXml {
public:
    class Element {
    public:
        Element() = default;  // none
        explicit operator bool() const { return myNode != nullptr; }
        QString Name() const;
        QString GetAttribute(const QString &name) const;  // empty when there is none
        Element FirstChildElement() const;  // none when there is none
        Element NextSiblingElement() const;
        QString Contents() const;

    private:
        friend class ParsedXml;
        explicit Element(const _xmlNode *node) : myNode(node) {}
        const _xmlNode *myNode = nullptr;
    };

    // XmlException as for XmlDocument::LoadXml.
    ParsedXml(const QByteArray &bytes, XmlParser &parser);
    ~ParsedXml();
    ParsedXml(const ParsedXml &) = delete;
    ParsedXml &operator=(const ParsedXml &) = delete;

    Element DocumentElement() const;  // the root element

private:
    _xmlDoc *myDoc;
};

}  // namespace framework
