// The dictionary store: a dictionary written to a file as an XML document and read back, in
// one of two dialects of one document shape.
//
//   property list (propertyList true):  <plist version="1.0"><dict>entries</dict></plist>,
//     the format Core Foundation reads and writes (settings files, the agent's item records);
//   xmldict (propertyList false):       <xmldict version="1.1">entries</xmldict>, which also
//     holds file items and colours and writes an absent value as <null/> (the preference file).
//
// An entry is <key>text</key> followed by its value's element (integer, real, date, string,
// dict, array, data, file, true, false, color, null); collection entries have no key. Every
// element stands on its own line, indented by one tab per level; the writer puts that
// whitespace into the tree itself and the serializer adds none.
#pragma once

#include "Dictionary.h"

#include <XmlDocument.h>

#include <memory>
#include <optional>

namespace model::TrovemarkDictionary {

// Writes the dictionary to the file atomically; false when the file could not be written.
bool SaveXML(const std::shared_ptr<Dictionary> &dictionary, const framework::FileItem &file, bool propertyList);
// The whole document text, document-type line included.
QString ExportXMLString(const std::shared_ptr<Dictionary> &dictionary, bool propertyList);
// The document tree, without the document-type line.
std::shared_ptr<framework::XmlDocument> ExportXML(const std::shared_ptr<Dictionary> &dictionary, bool propertyList);

// Reading adds to the dictionary: entries the document does not set stay, and a dictionary
// already under a key is filled rather than replaced. False, with the dictionary untouched,
// for a file that cannot be read, text that is not well-formed XML, a plist root whose first
// element is not a dict, or a version newer than the dialect's.
bool LoadXML(const std::shared_ptr<Dictionary> &dictionary, const framework::FileItem &file);
// A file's bytes, decoded as their XML declaration says (UTF-8 when it says nothing), read
// with a parser kept for many files.
bool LoadXMLData(const std::shared_ptr<Dictionary> &dictionary, const QByteArray &bytes, framework::XmlParser &parser);
// The two ways LoadXMLData reads, each alone: bytes exactly as our writers write them, read
// without a general parser (nothing when they are not of that form), and libxml2's tree.
std::optional<bool> LoadWrittenXMLData(const std::shared_ptr<Dictionary> &dictionary, const QByteArray &bytes);
bool LoadXML(const std::shared_ptr<Dictionary> &dictionary, const framework::ParsedXml &document);
bool LoadXML(const std::shared_ptr<Dictionary> &dictionary, const QString &text);
bool LoadXML(const std::shared_ptr<Dictionary> &dictionary, const framework::XmlDocument &document);

}  // namespace model::TrovemarkDictionary
