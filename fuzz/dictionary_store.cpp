// The dictionary store's reader, both dialects (the root element decides): settings files,
// the preference file and item records. What was read is written in both dialects, and each
// document written must load again; the bytes read where the parser leaves them (as files
// are read) give what the copied tree gives. Bytes that the reader of our own writers' form
// takes must give what libxml2's tree gives.
#include "FuzzSupport.h"
#include "SameDictionary.h"

#include "model/TrovemarkDictionary.h"

#include <XmlDocument.h>

using namespace model;

namespace {

void CheckWrittenForm(const QByteArray &bytes, framework::XmlParser &parser) {
    const auto written = std::make_shared<Dictionary>();
    const std::optional<bool> writtenRead = TrovemarkDictionary::LoadWrittenXMLData(written, bytes);
    if (!writtenRead) return;
    const auto parsed = std::make_shared<Dictionary>();
    try {
        if (TrovemarkDictionary::LoadXML(parsed, framework::ParsedXml(bytes, parser)) != *writtenRead)
            fuzz::Broken("our writers' form and libxml2 read differently");
    } catch (const framework::XmlException &) {
        fuzz::Broken("our writers' form took bytes that libxml2 refuses");
    }
    if (!testsupport::SameDictionary(*written, *parsed)) fuzz::Broken("our writers' form gives another dictionary");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    static framework::XmlParser parser;
    CheckWrittenForm(bytes, parser);
    const auto fromBytes = std::make_shared<Dictionary>();
    const bool bytesRead = TrovemarkDictionary::LoadXMLData(fromBytes, bytes, parser);
    framework::XmlDocument document;
    try {
        document.LoadXml(bytes);
    } catch (const framework::XmlException &) {
        if (bytesRead) fuzz::Broken("bytes that are no document were read");
        return 0;
    }
    const auto dictionary = std::make_shared<Dictionary>();
    if (TrovemarkDictionary::LoadXML(dictionary, document) != bytesRead)
        fuzz::Broken("bytes and tree read differently");
    if (!bytesRead) return 0;
    for (const bool propertyList : {true, false}) {
        const QString text = TrovemarkDictionary::ExportXMLString(dictionary, propertyList);
        if (TrovemarkDictionary::ExportXMLString(fromBytes, propertyList) != text)
            fuzz::Broken("bytes and tree give different dictionaries");
        if (!TrovemarkDictionary::LoadXML(std::make_shared<Dictionary>(), text))
            fuzz::Broken("a written document does not load");
    }
    return 0;
}
