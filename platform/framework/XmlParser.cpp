/*
 * Owns one libxml2 parser context; the library is initialized only once per process, before any
 * context.
 */
#include "XmlParser.h"

#include <libxml/parser.h>

#include <mutex>

namespace framework {

XmlParser::XmlParser() {
    static std::once_flag initialized;
    std::call_once(initialized, xmlInitParser);
    myContext = xmlNewParserCtxt();
}

XmlParser::~XmlParser() {
    if (myContext) xmlFreeParserCtxt(myContext);
}

}  // namespace framework
