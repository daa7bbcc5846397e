// The dictionary store's reader, both dialects (the root element decides): settings files,
// the preference file and item records. What was read is written in both dialects, and each
// document written must load again; the bytes read where the parser leaves them (as files
// are read) give what the copied tree gives.
#include "FuzzSupport.h"

#include "model/TrovemarkDictionary.h"

#include <XmlDocument.h>

using namespace model;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    static framework::XmlParser parser;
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
