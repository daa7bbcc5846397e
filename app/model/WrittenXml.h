// A dictionary-store document read without libxml2, when its bytes are exactly of the form
// that our own writers give: the XML declaration and one of their document-type lines, the
// store's element names, a version attribute on the root alone, text with the standard
// entities, character references and the <?char U+XXXX?> instruction, all in well-formed
// UTF-8. Item records are read by the thousand, and a general parser costs most of the time.
// Any other construct, any byte it is not sure of, and it reads nothing: the caller then
// parses the bytes as a general XML document, which gives the same elements for every
// document this reader takes.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace model {

class WrittenXml {
public:
    // Answers as framework::ParsedXml::Element does.
    class Element {
    public:
        Element() = default;  // none
        explicit operator bool() const { return myDocument != nullptr; }
        QString Name() const;
        QString GetAttribute(const QString &name) const;  // empty when there is none
        Element FirstChildElement() const;  // none when there is none
        Element NextSiblingElement() const;
        QString Contents() const;

    private:
        friend class WrittenXml;
        Element(const WrittenXml *document, int index);
        const WrittenXml *myDocument = nullptr;
        int myIndex = 0;
    };

    // Nothing when the bytes are not wholly of that form.
    static std::optional<WrittenXml> Read(const QByteArray &bytes);

    Element DocumentElement() const { return Element(this, 0); }

    // An element as Read lays them out, children after their parent.
    struct Node {
        const QString *name = nullptr;
        QString text;  // the root's version, a text element's contents
        int firstChild = -1;
        int nextSibling = -1;
    };

private:
    friend class Element;
    std::vector<Node> myNodes;  // in document order, the root first
};

}  // namespace model
