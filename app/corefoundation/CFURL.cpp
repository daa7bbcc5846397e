/*
 * Builds URLs through Core Foundation and reads their parts back as text. Most readings check for
 * a wrapper of nothing first and only then bind their Core Foundation function by name, so such a
 * wrapper answers empty or nil without touching the library; StringValue raises instead. Copy
 * results are adopted, get results are retained.
 */
#include "CFURL.h"

#include "CFString.h"
#include "CarbonBinding.h"

#include <CFStringRef.h>
#include <Errors.h>

#include <QUrl>

namespace CoreFoundation {

CFURL::CFURL(const std::shared_ptr<CFURL> &base, const QString &text) : CFType(Create(base, text), true) {}

CFURL::CFURL(const QString &text) : CFURL(nullptr, text) {}

// The item's POSIX path becomes a fully encoded file URL text; with no item, nothing is held and
// owned=true retains nothing.
CFURL::CFURL(const std::shared_ptr<framework::FileItem> &item)
    : CFType(item ? Create(nullptr, QUrl::fromLocalFile(item->POSIXPath()).toString(QUrl::FullyEncoded)) : nullptr, true) {}

CFURLRef CFURL::Create(const std::shared_ptr<CFURL> &base, const QString &text) {
    // A base of nothing passes null, so the text is read as an absolute URL.
    return BY_NAME(CFURLCreateWithString)(nullptr, framework::CFStringRef(text).Get(),
                                          base ? static_cast<CFURLRef>(base->Reference()) : nullptr);
}

CFTypeID CFURL::ClassID() {
    static const CFTypeID id(CFURLGetTypeID());
    return id;
}

QString CFURL::CopiedText(const char *function) const {
    if (IsNULL()) return {};
    // The function is found by its name at each call, as BY_NAME does.
    const auto copy = framework::Carbon().Function<::CFStringRef(CFURLRef)>(function);
    return CFString(copy(Held<CFURLRef>()), true).StringValue();
}

QString CFURL::Scheme() const { return CopiedText("CFURLCopyScheme"); }

QString CFURL::NetLocation() const { return CopiedText("CFURLCopyNetLocation"); }

QString CFURL::Path() const { return CopiedText("CFURLCopyPath"); }

QString CFURL::Username() const { return CopiedText("CFURLCopyUserName"); }

QString CFURL::Host() const { return CopiedText("CFURLCopyHostName"); }

int32_t CFURL::Port() const { return IsNULL() ? 0 : BY_NAME(CFURLGetPortNumber)(Held<CFURLRef>()); }

bool CFURL::IsDecomposable() const { return !IsNULL() && BY_NAME(CFURLCanBeDecomposed)(Held<CFURLRef>()); }

std::shared_ptr<CFURL> CFURL::AbsoluteURL() const {
    if (IsNULL()) return nullptr;
    auto absolute = std::make_shared<CFURL>(BY_NAME(CFURLCopyAbsoluteURL)(Held<CFURLRef>()), true);
    return absolute->IsNULL() ? nullptr : absolute;
}

std::shared_ptr<CFURL> CFURL::BaseURL() const {
    if (IsNULL()) return nullptr;
    const CFURLRef base = BY_NAME(CFURLGetBaseURL)(Held<CFURLRef>());
    // The base belongs to the URL, so the wrapper retains it (false).
    return base ? std::make_shared<CFURL>(base, false) : nullptr;
}

QString CFURL::RelativeURL() const {
    // The string belongs to the URL: the temporary wrapper takes a retain of its own.
    return IsNULL() ? QString() : CFString(BY_NAME(CFURLGetString)(Held<CFURLRef>()), false).StringValue();
}

// AbsoluteURL is nil for a wrapper of nothing, and NotNil turns that into NilObjectException.
QString CFURL::StringValue() const { return framework::NotNil(AbsoluteURL()).RelativeURL(); }

std::shared_ptr<framework::FileItem> CFURL::Item() const {
    if (IsNULL()) return nullptr;
    const QUrl url(StringValue(), QUrl::StrictMode);
    // Strict parsing; any URL that is not a file URL, or fails to parse, gives nil.
    if (!url.isLocalFile()) return nullptr;
    return framework::FileItem::FromPath(url.toLocalFile(), framework::FileItem::kPOSIXPath);
}

}  // namespace CoreFoundation
