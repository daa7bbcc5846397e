// Core Foundation bundles: the application's own, one known by its identifier, or one made
// from a URL; their locations, information values and exported data symbols. The Carbon
// bundle ("com.apple.Carbon") is the Core Foundation library itself: the layer reads every
// constant it exports through it.
#pragma once

#include "CFType.h"

#include <CoreFoundation/CFBundle.h>

namespace CoreFoundation {

class CFDictionary;
class CFURL;

class CFBundle : public CFType {
public:
    using CFType::CFType;
    CFBundle();  // the application's own bundle

    // Always a wrapper; of nothing when no bundle has that identifier.
    static std::shared_ptr<CFBundle> NewCFBundle(const QString &identifier);
    // Nil for no URL; a wrapper of nothing when no bundle could be made from it.
    static std::shared_ptr<CFBundle> NewCFBundle(const std::shared_ptr<CFURL> &url);
    // Made on first use, once for the whole run; nil for good when making it raised.
    static std::shared_ptr<CFBundle> Application();
    static std::shared_ptr<CFBundle> CarbonFramework();
    static CFTypeID ClassID();

    // Locations; nil where the bundle has none.
    virtual std::shared_ptr<CFURL> ExecutableFile() const;
    [[noreturn]] virtual std::shared_ptr<CFURL> Resource(const QString &name, const QString &type,
                                                         const QString &subfolder) const;
    virtual std::shared_ptr<CFURL> ResourcesDirectory() const;
    virtual std::shared_ptr<CFDictionary> InfoDictionary() const;
    virtual std::shared_ptr<CFURL> FrameworksDirectory() const;
    // Nil for the empty key or an absent one.
    virtual std::shared_ptr<CFType> InfoDictionaryValue(const QString &key) const;
    // The address of the named data symbol the bundle exports; nothing is retained.
    virtual const void *DataPointerNotRetained(const QString &name) const;
    // The string stored at the named data symbol, with one retain that the caller owns.
    virtual CFStringRef StringPointerRetained(const QString &name) const;
    std::shared_ptr<CFURL> URL() const;
    QString Identifier() const;

protected:
    CFTypeID Event_ClassID() const override { return ClassID(); }

private:
    // A URL that the named Copy function answers, adopted; nil when there is none.
    std::shared_ptr<CFURL> CopiedURL(const char *function) const;
};

}  // namespace CoreFoundation
