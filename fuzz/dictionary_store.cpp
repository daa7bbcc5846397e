// The dictionary store's reader, both dialects (the root element decides): settings files,
// the preference file and item records. What was read is written in both dialects, and each
// document written must load again.
#include "FuzzSupport.h"

#include "model/TrovemarkDictionary.h"

#include <XmlDocument.h>

using namespace model;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    framework::XmlDocument document;
    try {
        document.LoadXml(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const framework::XmlException &) {
        return 0;
    }
    const auto dictionary = std::make_shared<Dictionary>();
    if (!TrovemarkDictionary::LoadXML(dictionary, document)) return 0;
    for (const bool propertyList : {true, false}) {
        const QString text = TrovemarkDictionary::ExportXMLString(dictionary, propertyList);
        if (!TrovemarkDictionary::LoadXML(std::make_shared<Dictionary>(), text))
            fuzz::Broken("a written document does not load");
    }
    return 0;
}
