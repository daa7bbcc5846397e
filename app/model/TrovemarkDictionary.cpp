/*
 * Turns a Dictionary into an XML tree and reads such documents back into one, in a property-list
 * form or an xmldict form. Writing starts at ExportXML, which builds the root and hands it to
 * ParseStorage. ParseStorage emits a key element and a value element for each entry, and
 * ValueElement recurses back into ParseStorage for nested containers. One visited list of
 * container addresses is shared across the whole walk. Reading goes through LoadRoot, which checks
 * the root and its version, then ParseXML, which pairs keys with values via ReadValue and
 * StoreValue. ParseXML is a template over any element type with the same few methods, so the
 * parsed tree and CopiedElement share one reader.
 */
#include "TrovemarkDictionary.h"

#include "WrittenXml.h"

#include <Base64.h>
#include <DateText.h>

#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace model::TrovemarkDictionary {
namespace {

using framework::XmlDocument;
using framework::XmlNode;
using Key = std::optional<QString>;
using namespace Qt::Literals::StringLiterals;

// Passed to EncodeBase64 by AppendLines, which then splits the text at line breaks and puts each
// line on an indented line of its own.
constexpr int kBase64LineWidth = 45;  // characters of the encoded text
// One format serves both ways: the writer formats WallClock's value and ReadDate parses with it as
// UTC, so a change here must keep both sides agreeing.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// Not part of the tree: ExportXMLString inserts it as text after the first line.
const QString kPlistDocumentType = QStringLiteral(
    R"(<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)");
const QString kXmldictDocumentType = QStringLiteral(
    R"(<!DOCTYPE xmldict PUBLIC "-//Vizizerev//DTD XMLDICT 1.1//EN" "http://www.vizizerev.com/DTDs/XMLDictionary-1.1.dtd">)");

// ---- Storages: a dictionary or a collection; any other value is an empty storage ----

const Dictionary *AsDictionary(const Value &storage) {
    // Get yields null when the Value holds another kind; a held but empty pointer also gives null
    // here.
    const auto *dictionary = storage.Get<std::shared_ptr<Dictionary>>();
    return dictionary ? dictionary->get() : nullptr;
}

const Collection *AsCollection(const Value &storage) {
    const auto *collection = storage.Get<std::shared_ptr<Collection>>();
    return collection ? collection->get() : nullptr;
}

// The container's address, used by ParseStorage to spot a container seen before; null for anything
// that is not a storage.
const void *Identity(const Value &storage) {
    if (const Dictionary *dictionary = AsDictionary(storage)) return dictionary;
    return AsCollection(storage);
}

// Zero for a non-storage, so the loops in ParseStorage do nothing for it.
int32_t StorageCount(const Value &storage) {
    if (const Dictionary *dictionary = AsDictionary(storage)) return dictionary->Count();
    if (const Collection *collection = AsCollection(storage)) return collection->Count();
    return 0;
}

// Collection entries have no key; nullopt tells ParseStorage to write no key element.
Key StorageKey(const Value &storage, int32_t index) {
    if (const Dictionary *dictionary = AsDictionary(storage)) return dictionary->Key(index);
    return std::nullopt;
}

// Dictionary positions are used as they are, while a collection is asked for Item(index + 1):
// index 0 reads Item(1).
Value StorageValue(const Value &storage, int32_t index) {
    if (const Dictionary *dictionary = AsDictionary(storage)) return dictionary->ValueAt(index);
    if (const Collection *collection = AsCollection(storage)) return collection->Item(index + 1);
    return {};
}

// The entry already under the key, which lets ReadValue fill an existing nested dictionary; an
// empty Value when there is no dictionary or no key.
Value StorageByKey(const Value &storage, const Key &key) {
    const Dictionary *dictionary = AsDictionary(storage);
    return dictionary && key ? dictionary->Lookup(*key) : Value();
}

// A dictionary needs a key, otherwise the value is dropped; a collection appends whatever the key.
// A Value holding an empty pointer, or no storage at all, stores nothing.
void StoreValue(const Key &key, Value value, const Value &storage) {
    if (const auto *dictionary = storage.Get<std::shared_ptr<Dictionary>>(); dictionary && *dictionary && key)
        (*dictionary)->SetValue(*key, std::move(value));
    else if (const auto *collection = storage.Get<std::shared_ptr<Collection>>(); collection && *collection)
        (*collection)->Add(std::move(value));
}

// ---- Writing ----

// Indentation lives in the tree: an end-of-line and `depth` tabs before the node and, for a
// container, once more as its last child, before its end tag.
void IndentNode(XmlNode &node, int depth, bool closeLine) {
    // For example, depth 2 gives "\n\t\t".
    const QString indent = '\n' + QString(depth, '\t');
    // Needs a parent, so the node must be attached first.
    node.Parent()->InsertBefore(XmlDocument::CreateTextNode(indent), node);
    // The indent as last child puts the end tag on its own line at the start tag's depth.
    if (closeLine) node.AppendChild(XmlDocument::CreateTextNode(indent));
}

std::shared_ptr<XmlNode> Element(const QString &name, const std::optional<QString> &text = std::nullopt) {
    auto element = XmlDocument::CreateElement(name);
    if (text) element->AppendChild(XmlDocument::CreateTextNode(*text));
    return element;
}

// Whole numbers only, as Core Foundation's reader wants a real; what is not finite is 0.
QString WholeNumber(double value) {
    // std::round rounds halves away from zero: 2.5 becomes 3 and 2.75 becomes 3.
    const double whole = std::round(value);
    // -0.4 rounds to -0.0, which compares equal to 0 and so is written "0" rather than "-0"; NaN
    // and infinities are also "0".
    return std::isfinite(whole) && whole != 0 ? QString::number(whole, 'f', 0) : QStringLiteral("0");
}

// Declared ahead because ValueElement and ParseStorage call each other.
void ParseStorage(const Value &storage, XmlNode &element, std::vector<const void *> &visited, int depth,
                  bool propertyList);

// Base64 lines, each on a line of its own at the element's depth; the element is attached.
void AppendLines(XmlNode &element, const QByteArray &bytes, int depth) {
    // SkipEmptyParts drops an empty trailing part. For example, 100 bytes encode to 136
    // characters, which become lines of 45, 45, 45 and 1.
    for (const QString &line : framework::EncodeBase64(bytes, kBase64LineWidth).split('\n', Qt::SkipEmptyParts)) {
        element.AppendChild(XmlDocument::CreateTextNode(line));
        // IndentNode uses the line's parent, which is this element, so the element itself need not
        // be attached yet.
        IndentNode(*element.LastChild(), depth, false);
    }
}

// The element of a value, filled; a container's content is written before it is attached.
std::shared_ptr<XmlNode> ValueElement(const Value &value, std::vector<const void *> &visited, int depth,
                                      bool propertyList) {
    // A property list has no null element, so absent and unwritable values become <false/> there
    // and <null/> in xmldict; read back, <false/> is false.
    const QString absent = propertyList ? QStringLiteral("false") : QStringLiteral("null");
    switch (value.Type()) {
    case Value::Kind::Int32: return Element("integer", QString::number(*value.Get<int32_t>()));
    // The fraction is lost: 2.75 is written as 3.
    case Value::Kind::Double: return Element("real", WholeNumber(*value.Get<double>()));
    case Value::Kind::Date:
        return Element("date", framework::WallClock(*value.Get<framework::Date>()).toString(kDateFormat));
    case Value::Kind::Text: return Element("string", *value.Get<QString>());
    case Value::Kind::Dictionary:
    case Value::Kind::Collection: {
        // A Dictionary or Collection kind holding a null pointer is written as the absent element.
        if (!Identity(value)) return Element(absent);
        auto element = Element(AsDictionary(value) ? "dict" : "array");
        // The content is one level deeper; its IndentNode calls work because each child's parent
        // is this new element.
        ParseStorage(value, *element, visited, depth + 1, propertyList);
        return element;
    }
    case Value::Kind::Bytes: {
        auto element = Element("data");
        AppendLines(*element, *value.Get<QByteArray>(), depth);
        return element;
    }
    case Value::Kind::FileItem: {
        const auto &item = *value.Get<std::shared_ptr<framework::FileItem>>();
        // The property-list form has no file element, so a file item is the absent element there,
        // as is a null item.
        if (propertyList || !item) return Element(absent);
        auto element = Element("file");
        AppendLines(*element, item->SaveInfo(), depth);
        return element;
    }
    case Value::Kind::Boolean: return Element(*value.Get<bool>() ? "true" : "false");
    case Value::Kind::Color:
        if (propertyList) return Element(absent);
        // Uppercase hex without zero padding: rgb 0x00FF00 is written "#FF00", which ReadColor
        // reads back as 0x00FF00.
        return Element("color", '#' + QString::number(value.Get<Color>()->rgb, 16).toUpper());
    case Value::Kind::Absent:
    case Value::Kind::Int64:
    // These kinds, like any kind not listed, fall through to the absent element below.
    case Value::Kind::Single: break;
    }
    return Element(absent);
}

// A container met again (shared or inside itself) is written as an empty element.
void ParseStorage(const Value &storage, XmlNode &element, std::vector<const void *> &visited, int depth,
                  bool propertyList) {
    const void *identity = Identity(storage);
    // The visited list is never popped, so a container met anywhere a second time gets no content;
    // ValueElement has already made its empty dict or array element.
    if (std::find(visited.begin(), visited.end(), identity) != visited.end()) return;
    visited.push_back(identity);
    // The count is read on each pass.
    for (int32_t i = 0; i < StorageCount(storage); ++i) {
        if (const Key key = StorageKey(storage, i)) {
            element.AppendChild(Element("key", *key));
            IndentNode(*element.LastChild(), depth, false);
        }
        auto valueElement = ValueElement(StorageValue(storage, i), visited, depth, propertyList);
        const QString &name = valueElement->Name();
        // These elements end in indented child lines, so they get a closing indent; scalars stay
        // on one line. An empty or repeated dict or array still gets one.
        const bool container = name == "dict" || name == "array" || name == "data" || name == "file";
        element.AppendChild(valueElement);
        // Attached before indenting, since IndentNode needs the parent.
        IndentNode(*valueElement, depth, container);
    }
}

// ---- Reading ----

bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }

// The decimal number the text starts with (after blanks), or 0 when it starts with none. Read
// for every number of every record, so it reads the characters where they are.
double LeadingNumber(QStringView text) {
    const qsizetype n = text.size();
    const auto at = [&](qsizetype i) { return text[i].unicode(); };
    qsizetype i = 0;
    while (i < n && (at(i) == ' ' || at(i) == '\t' || at(i) == '\n' || at(i) == '\r')) ++i;
    // The sign stays out of the buffer given to from_chars, which takes no '+'.
    const bool negative = i < n && at(i) == '-';
    if (i < n && (at(i) == '-' || at(i) == '+')) ++i;
    const qsizetype start = i;
    while (i < n && IsDigit(at(i))) ++i;
    bool digits = i > start;
    // A dot is taken only with a digit after it. "5." reads 5, and "-.5" reads -0.5.
    if (i + 1 < n && at(i) == '.' && IsDigit(at(i + 1))) {
        for (++i; i < n && IsDigit(at(i));) ++i;
        digits = true;
    }
    // No digit before or after a dot: for example "abc" or "-" reads 0.
    if (!digits) return 0;
    if (i < n && (at(i) == 'e' || at(i) == 'E')) {
        qsizetype j = i + 1;
        if (j < n && (at(j) == '-' || at(j) == '+')) ++j;
        const qsizetype exponent = j;
        while (j < n && IsDigit(at(j))) ++j;
        // An exponent without digits is left unread: "3e+" reads 3. Likewise "  -12.5e2x" reads
        // "12.5e2", which is 1250 and becomes -1250.
        if (j > exponent) i = j;
    }
    // Only ASCII was taken: each character is its byte.
    QVarLengthArray<char, 64> number(i - start);
    for (qsizetype k = start; k < i; ++k) number[k - start] = static_cast<char>(at(k));
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Beyond a double's range either way reads as no number.
    if (error != std::errc() || end != number.data() + number.size()) return 0;
    return negative ? -value : value;
}

Value ReadDate(const QString &text) {
    QDateTime wallClock = QDateTime::fromString(text, kDateFormat);
    // Text not matching the format exactly gives an empty Value, which the reader still stores.
    if (!wallClock.isValid()) return {};
    wallClock.setTimeSpec(Qt::UTC);
    framework::Date date;
    // Epoch seconds shifted by kSecondsFrom1904To1970 into the count that SetTotalSeconds takes.
    date.SetTotalSeconds(static_cast<double>(wallClock.toSecsSinceEpoch()) + framework::Date::kSecondsFrom1904To1970);
    return date;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The hexadecimal digits after the leading "#".
Color ReadColor(const QString &text) {
    uint32_t rgb = 0;
    // The '#' is optional.
    for (qsizetype i = text.startsWith('#') ? 1 : 0; i < text.size(); ++i) {
        // A character beyond Latin-1 becomes 0, which is no hex digit and so ends the scan.
        const int digit = HexDigit(text[i].toLatin1());
        // Reading stops at the first non-hex character: "#12zz" is 0x12, and "#" or "" is 0.
        if (digit < 0) break;
        // Only the last six digits survive: "#1234567" reads 0x234567.
        rgb = ((rgb << 4) | static_cast<uint32_t>(digit)) & 0xFFFFFF;
    }
    return {rgb};
}

// Our own tree seen as ParsedXml shows its elements, so that one reader walks either: an
// element child of a node, by its position.
class CopiedElement {
public:
    // The default object is no element, and tests false.
    CopiedElement() = default;
    // The first element child of the node at or after the position; none when there is none.
    CopiedElement(const XmlNode &parent, int from) : myParent(&parent), myIndex(from) {
        while (myIndex < parent.ChildCount() && parent.Child(myIndex)->NodeType() != XmlNode::Type::Element) ++myIndex;
        // Nothing found: the object tests false. Name, Contents and the sibling step must then not
        // be called, since Node dereferences myParent.
        if (myIndex == parent.ChildCount()) myParent = nullptr;
    }
    explicit operator bool() const { return myParent != nullptr; }
    QString Name() const { return Node().Name(); }
    QString GetAttribute(const QString &name) const { return Node().GetAttribute(name); }
    CopiedElement FirstChildElement() const { return CopiedElement(Node(), 0); }
    // Continues the scan in the same parent, skipping the whitespace text nodes that IndentNode
    // wrote.
    CopiedElement NextSiblingElement() const { return CopiedElement(*myParent, myIndex + 1); }
    QString Contents() const { return Node().Contents(); }

private:
    const XmlNode &Node() const { return *myParent->Child(myIndex); }

    const XmlNode *myParent = nullptr;
    int myIndex = 0;
};

// Declared ahead because ReadValue and ParseXML recurse into each other.
template <class Element> void ParseXML(const Element &element, const Value &storage);

// The value of a value element; nothing for an element of another name.
template <class Element>
std::optional<Value> ReadValue(const Element &element, const QString &name, const Value &storage, const Key &key) {
    if (name == "null"_L1) return Value();
    if (name == "true"_L1 || name == "false"_L1) return Value(name == "true"_L1);
    if (name == "dict"_L1) {
        // A dictionary already under the key is filled in place and keeps its other entries.
        // Inside a collection there is no key, so a new dictionary is made.
        Value dictionary = StorageByKey(storage, key);
        if (!AsDictionary(dictionary)) dictionary = std::make_shared<Dictionary>();
        ParseXML(element, dictionary);
        return dictionary;
    }
    if (name == "array"_L1) {
        // Arrays are always new, so an array already under the key is replaced, not merged.
        Value collection(std::make_shared<Collection>());
        ParseXML(element, collection);
        return collection;
    }
    const QString text = element.Contents();
    if (name == "string"_L1) return text;
    // Parsed as a double by LeadingNumber and passed to Low32Bits.
    if (name == "integer"_L1) return Low32Bits(LeadingNumber(text));
    if (name == "real"_L1) return LeadingNumber(text);
    if (name == "date"_L1) return ReadDate(text);
    if (name == "data"_L1) return framework::DecodeBase64(text);
    if (name == "file"_L1) {
        auto item = framework::FileItem::FromSaveInfo(framework::DecodeBase64(text));
        // A file item that cannot be made from its bytes is stored as an empty Value.
        return item ? Value(item) : Value();
    }
    if (name == "color"_L1) return ReadColor(text);
    // An unknown element stores nothing, but ParseXML still drops the pending key.
    return std::nullopt;
}

// A key waits for the value element after it; a value without key, or a second key in a
// row, is dropped inside a dictionary. Collections take every value in order.
template <class Element> void ParseXML(const Element &element, const Value &storage) {
    Key pendingKey;
    for (Element child = element.FirstChildElement(); child; child = child.NextSiblingElement()) {
        const QString name = child.Name();
        // For example, <key>a</key><key>b</key><integer>1</integer> in a dict: "a" waits, the
        // second key reaches ReadValue and is stored nowhere, and the key is reset. The integer
        // then has no key and is dropped, so nothing is stored.
        if (name == "key"_L1 && !pendingKey) {
            pendingKey = child.Contents();
            continue;
        }
        // In a collection the key is normally absent and the value is appended; a stray key there
        // is ignored by StoreValue.
        if (std::optional<Value> value = ReadValue(child, name, storage, pendingKey))
            StoreValue(pendingKey, std::move(*value), storage);
        // Reset after every non-key element, whether it was stored or not.
        pendingKey.reset();
    }
}

template <class Element> bool LoadRoot(const std::shared_ptr<Dictionary> &dictionary, const Element &root) {
    if (!root) return false;
    // A missing or non-numeric version reads 0 and is accepted.
    const double version = LeadingNumber(root.GetAttribute("version"));
    if (root.Name() == "plist") {
        const Element dict = root.FirstChildElement();
        // The dictionary is untouched on each rejection, since parsing starts only after these
        // checks.
        if (!dict || dict.Name() != "dict" || version > 1.0) return false;
        ParseXML(dict, Value(dictionary));
    } else {
        if (version > 1.1) return false;
        ParseXML(root, Value(dictionary));
    }
    return true;
}

}  // namespace

bool SaveXML(const std::shared_ptr<Dictionary> &dictionary, const framework::FileItem &file, bool propertyList) {
    return file.WriteAll(ExportXMLString(dictionary, propertyList).toUtf8());
}

QString ExportXMLString(const std::shared_ptr<Dictionary> &dictionary, bool propertyList) {
    QString text = ExportXML(dictionary, propertyList)->ToString();
    // The type line goes after the first line of the serialized text. With no line break, indexOf
    // gives -1, so it goes at the very start.
    const qsizetype declarationEnd = text.indexOf('\n') + 1;
    text.insert(declarationEnd, (propertyList ? kPlistDocumentType : kXmldictDocumentType) + '\n');
    return text;
}

std::shared_ptr<XmlDocument> ExportXML(const std::shared_ptr<Dictionary> &dictionary, bool propertyList) {
    auto document = std::make_shared<XmlDocument>();
    // One list for the whole export, so repeats are found across every level.
    std::vector<const void *> visited;
    const Value storage(dictionary);
    if (propertyList) {
        auto plist = Element("plist");
        document->AppendChild(plist);
        plist->SetAttribute("version", "1.0");
        auto dict = Element("dict");
        plist->AppendChild(dict);
        // The entries sit at depth 1; the containers are indented afterwards, once attached, since
        // IndentNode needs their parents.
        ParseStorage(storage, *dict, visited, 1, true);
        IndentNode(*plist, 0, true);
        // The dict sits at depth 0, the same as plist, with no extra level.
        IndentNode(*dict, 0, true);
    } else {
        auto root = Element("xmldict");
        document->AppendChild(root);
        root->SetAttribute("version", "1.1");
        ParseStorage(storage, *root, visited, 1, false);
        IndentNode(*root, 0, true);
    }
    // A final line break after the root's end tag.
    document->AppendChild(XmlDocument::CreateTextNode("\n"));
    return document;
}

bool LoadXML(const std::shared_ptr<Dictionary> &dictionary, const framework::FileItem &file) {
    // No bytes come back when the file cannot be read within XmlDocument::kMaxSize; the result is
    // then false.
    const std::optional<QByteArray> bytes = file.ReadAll(XmlDocument::kMaxSize);
    if (!bytes) return false;
    framework::XmlParser parser;
    return LoadXMLData(dictionary, *bytes, parser);
}

bool LoadXMLData(const std::shared_ptr<Dictionary> &dictionary, const QByteArray &bytes, framework::XmlParser &parser) {
    // The reader for exactly written bytes goes first; only when it declines (nullopt) does the
    // general parser run.
    if (const std::optional<bool> loaded = LoadWrittenXMLData(dictionary, bytes)) return *loaded;
    try {
        // A parse error raises XmlException, which becomes false with the dictionary untouched.
        return LoadXML(dictionary, framework::ParsedXml(bytes, parser));
    } catch (const framework::XmlException &) {
        return false;
    }
}

std::optional<bool> LoadWrittenXMLData(const std::shared_ptr<Dictionary> &dictionary, const QByteArray &bytes) {
    const std::optional<WrittenXml> document = WrittenXml::Read(bytes);
    if (!document) return std::nullopt;
    return LoadRoot(dictionary, document->DocumentElement());
}

bool LoadXML(const std::shared_ptr<Dictionary> &dictionary, const framework::ParsedXml &document) {
    return LoadRoot(dictionary, document.DocumentElement());
}

bool LoadXML(const std::shared_ptr<Dictionary> &dictionary, const QString &text) {
    XmlDocument document;
    try {
        // Malformed text raises; the result is false before any entry is read.
        document.LoadXml(text);
    } catch (const framework::XmlException &) {
        return false;
    }
    return LoadXML(dictionary, document);
}

bool LoadXML(const std::shared_ptr<Dictionary> &dictionary, const XmlDocument &document) {
    // The first element child of the document, which skips the line break that ExportXML puts
    // before the root.
    return LoadRoot(dictionary, CopiedElement(document, 0));
}

}  // namespace model::TrovemarkDictionary
