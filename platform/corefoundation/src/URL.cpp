// URLs: a URL is its text (as given, relative to its base when it has one) and the parts
// that RFC 3986 splits it into. File URLs carry a percent-encoded POSIX path.
#include "Runtime.h"
#include "StringInternal.h"
#include "Support.h"
#include "URLSyntax.h"

#include <CoreFoundation/CFURL.h>

#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>

using cf::As;
namespace url = cf::url;

struct __CFURL final : cf::CFObject {
    static constexpr CFTypeID kType = cf::kTypeURL;
    // The base is retained for the URL's lifetime and released in the destructor, along with the
    // string made from the text.
    __CFURL(std::string urlText, url::Parts urlParts, CFURLRef baseURL)
        : CFObject(kType),
          text(std::move(urlText)),
          parts(std::move(urlParts)),
          base(static_cast<const __CFURL *>(baseURL ? CFRetain(baseURL) : nullptr)),
          string(cf::CreateString(text)) {}
    ~__CFURL() override {
        if (base) CFRelease(base);
        CFRelease(string);
    }

    // Resolution is recursive: a base that has its own base resolves first, so a chain of relative
    // URLs resolves from the outermost one.
    url::Parts Absolute() const { return base ? url::Resolve(base->Absolute(), parts) : parts; }
    std::optional<url::Authority> AbsoluteAuthority() const {
        // The authority comes from the resolved parts, so a relative URL reports the host of its
        // base.
        auto authority = Absolute().authority;
        return authority ? url::SplitAuthority(*authority) : std::nullopt;
    }

    bool Equal(const CFObject &other) const override {
        auto &o = static_cast<const __CFURL &>(other);
        // Equality requires the same text and equal bases, so an address written relative to a
        // base and the same address written absolute are not equal.
        return text == o.text && CFEqual(base, o.base);
    }
    // Hashes only the text, which agrees with Equal because equal URLs share the same text.
    CFHashCode Hash() const override { return cf::HashBytes(text.data(), text.size()); }
    std::string Describe() const override { return base ? text + " -- " + base->Describe() : text; }

    const std::string text;
    const url::Parts parts;
    const __CFURL *const base;
    const CFStringRef string;  // the text as a string, for CFURLGetString
};

namespace {

CFURLRef MakeURL(std::string text, CFURLRef base) {
    auto parts = url::Parse(text);
    // Text that url::Parse rejects gives null.
    if (!parts) return nullptr;
    if (parts->scheme) base = nullptr;  // an absolute URL needs no base
    return new __CFURL(std::move(text), std::move(*parts), base);
}

CFURLRef MakeFileURL(std::string path, bool isDirectory) {
    // An empty path, or one containing a NUL byte, is refused.
    if (path.empty() || path.find('\0') != std::string::npos) return nullptr;
    // A directory path always ends with a slash, so "/tmp" as a directory is encoded from "/tmp/".
    if (isDirectory && path.back() != '/') path += '/';
    if (path[0] == '/') return MakeURL("file://" + url::EncodePath(path, false), nullptr);
    // A relative path is taken relative to the current folder, as the platform does.
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return nullptr;
    // The working folder becomes a directory URL used as the base. The result keeps the relative
    // text and resolves through that base.
    CFURLRef base = MakeFileURL(cwd, true);
    CFURLRef result = base ? MakeURL(url::EncodePath(path, true), base) : nullptr;
    // The new URL holds its own retain on the base, so this reference is dropped.
    if (base) CFRelease(base);
    return result;
}

bool IsFileScheme(const std::optional<std::string> &scheme) {
    // The scheme is matched without regard to case.
    return scheme && strcasecmp(scheme->c_str(), "file") == 0;
}

// The decoded POSIX path of a file URL, without a trailing slash except for "/".
std::optional<std::string> FilePath(const __CFURL &u, bool resolve) {
    url::Parts absolute = u.Absolute();
    if (!IsFileScheme(absolute.scheme)) return std::nullopt;
    // Only an empty authority or "localhost" names this machine; any other host has no POSIX path.
    if (absolute.authority && !absolute.authority->empty() && *absolute.authority != "localhost") return std::nullopt;
    // With resolve, the resolved path is used. Otherwise it is the URL's own path, which for a
    // relative URL is relative text.
    auto path = url::Decode(resolve ? absolute.path : u.parts.path);
    if (!path || path->empty() || path->find('\0') != std::string::npos) return std::nullopt;
    while (path->size() > 1 && path->back() == '/') path->pop_back();
    return path;
}

CFStringRef Text(const std::optional<std::string> &text) { return text ? cf::CreateString(*text) : nullptr; }

CFStringRef DecodedText(const std::optional<std::string> &text, std::string_view keepEscaped = {}) {
    return text ? Text(url::Decode(*text, keepEscaped)) : nullptr;
}

// Query and fragment: escapes stay when no characters to leave escaped are given.
CFStringRef Component(const std::optional<std::string> &text, CFStringRef charactersToLeaveEscaped) {
    // Without a set of characters to keep, the text comes back still percent-encoded. A set
    // holding an unpaired surrogate gives null.
    if (!text || !charactersToLeaveEscaped) return Text(text);
    auto keep = cf::UTF8(charactersToLeaveEscaped);
    return keep ? DecodedText(text, *keep) : nullptr;
}

// Only a scheme followed by an opaque part ("mailto:a@b") cannot be split.
bool Decomposable(const url::Parts &absolute) {
    return !absolute.scheme || absolute.authority || absolute.path.empty() || absolute.path[0] == '/';
}

}  // namespace

extern "C" {

CFTypeID CFURLGetTypeID(void) { return cf::kTypeURL; }

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8 *buffer, CFIndex bufLen,
                                                 Boolean isDirectory) {
    // A zero or negative length is refused. The bytes need no terminator.
    if (!buffer || bufLen <= 0) return nullptr;
    return MakeFileURL(std::string(reinterpret_cast<const char *>(buffer), size_t(bufLen)), isDirectory);
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory) {
    auto path = cf::UTF8(filePath);
    // Only POSIX-style paths are accepted; any other style gives null, as does a string with an
    // unpaired surrogate.
    if (!path || pathStyle != kCFURLPOSIXPathStyle) return nullptr;
    return MakeFileURL(*path, isDirectory);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8 *buffer, CFIndex maxBufLen) {
    auto *u = As<__CFURL>(url);
    auto path = u ? FilePath(*u, resolveAgainstBase) : std::nullopt;
    // The path plus its terminator must fit, so a 4-byte path needs a maxBufLen of at least 5.
    if (!path || !buffer || maxBufLen <= 0 || path->size() >= size_t(maxBufLen)) return false;
    std::memcpy(buffer, path->c_str(), path->size() + 1);
    return true;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle) {
    auto *u = As<__CFURL>(anURL);
    if (!u || pathStyle != kCFURLPOSIXPathStyle) return nullptr;
    // Always uses the URL's own path, not one resolved against its base.
    return Text(FilePath(*u, false));
}

CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef URLString, CFURLRef baseURL) {
    auto text = cf::UTF8(URLString);
    if (!text || (baseURL && !As<__CFURL>(baseURL))) return nullptr;
    return MakeURL(*text, baseURL);
}

CFStringRef CFURLGetString(CFURLRef anURL) {
    auto *u = As<__CFURL>(anURL);
    // Returned without a retain; the string lives as long as the URL.
    return u ? u->string : nullptr;
}

CFURLRef CFURLGetBaseURL(CFURLRef anURL) {
    auto *u = As<__CFURL>(anURL);
    return u ? u->base : nullptr;
}

CFURLRef CFURLCopyAbsoluteURL(CFURLRef relativeURL) {
    auto *u = As<__CFURL>(relativeURL);
    if (!u) return nullptr;
    // An absolute URL is already its own absolute form, so it is returned retained rather than
    // copied.
    if (!u->base) return static_cast<CFURLRef>(CFRetain(u));
    // Otherwise the resolved parts are composed into new text and parsed again, giving a URL with
    // no base.
    return MakeURL(url::Compose(u->Absolute()), nullptr);
}

CFStringRef CFURLCopyScheme(CFURLRef anURL) {
    auto *u = As<__CFURL>(anURL);
    return u ? Text(u->Absolute().scheme) : nullptr;
}

CFStringRef CFURLCopyNetLocation(CFURLRef anURL) {
    auto *u = As<__CFURL>(anURL);
    auto authority = u ? u->Absolute().authority : std::nullopt;
    return (authority && !authority->empty()) ? Text(authority) : nullptr;
}

CFStringRef CFURLCopyPath(CFURLRef anURL) {
    auto *u = As<__CFURL>(anURL);
    // The path is the URL's own, unresolved and still percent-encoded. A URL that cannot be
    // decomposed gives null.
    return (u && Decomposable(u->Absolute())) ? Text(u->parts.path) : nullptr;
}

CFStringRef CFURLCopyUserName(CFURLRef anURL) {
    auto *u = As<__CFURL>(anURL);
    auto authority = u ? u->AbsoluteAuthority() : std::nullopt;
    return authority ? DecodedText(authority->user) : nullptr;
}

CFStringRef CFURLCopyPassword(CFURLRef anURL) {
    auto *u = As<__CFURL>(anURL);
    auto authority = u ? u->AbsoluteAuthority() : std::nullopt;
    return authority ? DecodedText(authority->password) : nullptr;
}

CFStringRef CFURLCopyHostName(CFURLRef anURL) {
    auto *u = As<__CFURL>(anURL);
    auto authority = u ? u->AbsoluteAuthority() : std::nullopt;
    return (authority && !authority->host.empty()) ? DecodedText(authority->host) : nullptr;
}

SInt32 CFURLGetPortNumber(CFURLRef anURL) {
    auto *u = As<__CFURL>(anURL);
    auto authority = u ? u->AbsoluteAuthority() : std::nullopt;
    // -1 when there is no authority.
    return authority ? authority->port : -1;
}

CFStringRef CFURLCopyQueryString(CFURLRef anURL, CFStringRef charactersToLeaveEscaped) {
    auto *u = As<__CFURL>(anURL);
    // The query and the fragment are the URL's own and are never taken from the base.
    return u ? Component(u->parts.query, charactersToLeaveEscaped) : nullptr;
}

CFStringRef CFURLCopyFragment(CFURLRef anURL, CFStringRef charactersToLeaveEscaped) {
    auto *u = As<__CFURL>(anURL);
    return u ? Component(u->parts.fragment, charactersToLeaveEscaped) : nullptr;
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url) {
    auto *u = As<__CFURL>(url);
    if (!u) return nullptr;
    std::string path = u->Absolute().path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.rfind('/');
    // Keeps only the text after the last slash: "/a/b/" becomes "b", while "/" stays "/". The
    // result is then decoded.
    if (slash != std::string::npos && path.size() > 1) path.erase(0, slash + 1);
    return DecodedText(path);
}

Boolean CFURLHasDirectoryPath(CFURLRef anURL) {
    auto *u = As<__CFURL>(anURL);
    // Tests for a trailing slash on the resolved path, not on the URL's own text.
    return u && u->Absolute().path.ends_with('/');
}

Boolean CFURLCanBeDecomposed(CFURLRef anURL) {
    auto *u = As<__CFURL>(anURL);
    return u && Decomposable(u->Absolute());
}

}  // extern "C"
