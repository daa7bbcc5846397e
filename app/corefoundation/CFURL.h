// Core Foundation URLs: made from a text (alone or relative to a base) or from a file, and
// taken apart into their components as texts. A component the URL lacks is the empty text.
#pragma once

#include "CFType.h"

#include <CoreFoundation/CFURL.h>

#include <FileItem.h>

namespace CoreFoundation {

class CFURL : public CFType {
public:
    using CFType::CFType;
    // A text Core Foundation rejects gives a wrapper of nothing.
    CFURL(const std::shared_ptr<CFURL> &base, const QString &text);
    explicit CFURL(const QString &text);
    // The item's file URL; no item gives a wrapper of nothing.
    explicit CFURL(const std::shared_ptr<framework::FileItem> &item);

    static CFTypeID ClassID();

    QString Scheme() const;
    QString NetLocation() const;
    QString Path() const;
    QString Username() const;
    QString Host() const;
    int32_t Port() const;  // 0 for a wrapper of nothing
    bool IsDecomposable() const;
    std::shared_ptr<CFURL> AbsoluteURL() const;  // nil for a wrapper of nothing
    std::shared_ptr<CFURL> BaseURL() const;      // nil when it has none
    QString RelativeURL() const;  // the URL's own string, relative to its base when it has one
    QString StringValue() const;  // the whole URL; NilObjectException for a wrapper of nothing
    std::shared_ptr<framework::FileItem> Item() const;  // nil unless it is a file URL

protected:
    CFTypeID Event_ClassID() const override { return ClassID(); }

private:
    static CFURLRef Create(const std::shared_ptr<CFURL> &base, const QString &text);
    // The component that the named Copy function answers; its string is the caller's to release.
    QString CopiedText(const char *function) const;
};

}  // namespace CoreFoundation
