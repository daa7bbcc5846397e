/*
 * Wraps Core Foundation bundle references and answers their locations, information values and
 * exported data symbols. References from Get calls are wrapped with the flag false and those from
 * Create or Copy calls with true, following Core Foundation's ownership rules. The location and
 * value accessors check IsNULL first, so a wrapper of nothing answers nil, empty or null without
 * calling Core Foundation. The four URL accessors share CopiedURL, which looks up the Copy
 * function by name.
 */
#include "CFBundle.h"

#include "CFDictionary.h"
#include "CFString.h"
#include "CFURL.h"
#include "CarbonBinding.h"

#include <CFStringRef.h>
#include <Errors.h>
#include <Once.h>

namespace CoreFoundation {

// The main bundle comes from a Get call and is not owned, so the flag is false.
CFBundle::CFBundle() : CFType(BY_NAME(CFBundleGetMainBundle)(), false) {}

std::shared_ptr<CFBundle> CFBundle::NewCFBundle(const QString &identifier) {
    // Core Foundation answers null for an unknown identifier; the wrapper is made even then, so
    // callers test IsNULL rather than nil.
    const CFBundleRef bundle = BY_NAME(CFBundleGetBundleWithIdentifier)(framework::CFStringRef(identifier).Get());
    return std::make_shared<CFBundle>(bundle, false);
}

std::shared_ptr<CFBundle> CFBundle::NewCFBundle(const std::shared_ptr<CFURL> &url) {
    if (!url) return nullptr;
    // A Create result is owned, hence true; a failed create still yields a wrapper whose reference
    // is null.
    return std::make_shared<CFBundle>(BY_NAME(CFBundleCreate)(nullptr, static_cast<CFURLRef>(url->Reference())), true);
}

std::shared_ptr<CFBundle> CFBundle::Application() {
    static framework::Once<std::shared_ptr<CFBundle>> application;
    return application.Get([] { return std::make_shared<CFBundle>(); });
}

std::shared_ptr<CFBundle> CFBundle::CarbonFramework() {
    static framework::Once<std::shared_ptr<CFBundle>> carbon;
    return carbon.Get([] { return NewCFBundle("com.apple.Carbon"); });
}

CFTypeID CFBundle::ClassID() {
    // The type ID is fetched on the first call and kept in a function-local static after that.
    static const CFTypeID id(CFBundleGetTypeID());
    return id;
}

std::shared_ptr<CFURL> CFBundle::CopiedURL(const char *function) const {
    if (IsNULL()) return nullptr;
    // Looks up the named function through the Carbon binding with the signature
    // CFURLRef(CFBundleRef), so each URL accessor differs only in the name it passes.
    const auto copy = framework::Carbon().Function<CFURLRef(CFBundleRef)>(function);
    auto url = std::make_shared<CFURL>(copy(Held<CFBundleRef>()), true);
    // A null result from the Copy function becomes nil rather than a wrapper of nothing.
    return url->IsNULL() ? nullptr : url;
}

std::shared_ptr<CFURL> CFBundle::ExecutableFile() const { return CopiedURL("CFBundleCopyExecutableURL"); }

std::shared_ptr<CFURL> CFBundle::Resource(const QString &, const QString &, const QString &) const {
    throw framework::RuntimeException();
}

std::shared_ptr<CFURL> CFBundle::ResourcesDirectory() const { return CopiedURL("CFBundleCopyResourcesDirectoryURL"); }

std::shared_ptr<CFURL> CFBundle::FrameworksDirectory() const { return CopiedURL("CFBundleCopyPrivateFrameworksURL"); }

std::shared_ptr<CFURL> CFBundle::URL() const { return CopiedURL("CFBundleCopyBundleURL"); }

std::shared_ptr<CFDictionary> CFBundle::InfoDictionary() const {
    if (IsNULL()) return nullptr;
    // The info dictionary comes from a Get call and belongs to the bundle, so it is wrapped
    // without ownership.
    return std::make_shared<CFDictionary>(BY_NAME(CFBundleGetInfoDictionary)(Held<CFBundleRef>()), false);
}

std::shared_ptr<CFType> CFBundle::InfoDictionaryValue(const QString &key) const {
    // An empty key returns before any string reference is built or Core Foundation is called.
    if (IsNULL() || key.isEmpty()) return nullptr;
    const CFTypeRef value =
        CFBundleGetValueForInfoDictionaryKey(Held<CFBundleRef>(), framework::CFStringRef(key).Get());
    // The value follows the Get rule and is not owned; NewObject picks the wrapper class from the
    // value's type.
    return value ? NewObject(value, false, 0) : nullptr;
}

const void *CFBundle::DataPointerNotRetained(const QString &name) const {
    if (IsNULL()) return nullptr;
    // Returns the symbol's address itself, not the data stored there.
    return CFBundleGetDataPointerForName(Held<CFBundleRef>(), framework::CFStringRef(name).Get());
}

CFStringRef CFBundle::StringPointerRetained(const QString &name) const {
    if (IsNULL()) return nullptr;
    // The exported symbol is a variable that holds a CFStringRef, so its address is read as a
    // pointer to one.
    const auto *address = static_cast<const CFStringRef *>(
        BY_NAME(CFBundleGetDataPointerForName)(Held<CFBundleRef>(), framework::CFStringRef(name).Get()));
    // Dereferences the symbol to get the string and retains it once, so the caller owns the
    // result; a missing symbol gives null.
    return address ? static_cast<CFStringRef>(CFRetain(*address)) : nullptr;
}

QString CFBundle::Identifier() const {
    if (IsNULL()) return {};
    // The identifier string follows the Get rule, so it is wrapped without ownership before it is
    // converted to a QString.
    return CFString(BY_NAME(CFBundleGetIdentifier)(Held<CFBundleRef>()), false).StringValue();
}

}  // namespace CoreFoundation
