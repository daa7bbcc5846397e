// A parser for XmlDocument that is kept to read many documents one after another, sparing the
// setting up of a parser for each. A parser serves one thread at a time.
#pragma once

struct _xmlParserCtxt;

namespace framework {

class XmlParser {
public:
    XmlParser();
    ~XmlParser();
    XmlParser(const XmlParser &) = delete;
    XmlParser &operator=(const XmlParser &) = delete;

    _xmlParserCtxt *Context() const { return myContext; }  // nil when none could be made

private:
    _xmlParserCtxt *myContext;
};

}  // namespace framework
