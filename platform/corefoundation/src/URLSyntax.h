// RFC 3986 syntax: splitting a URI reference into its parts, checking each part's
// characters, resolving a reference against a base, and percent-coding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cf::url {

struct Parts {
    std::optional<std::string> scheme;     // without ":"
    std::optional<std::string> authority;  // without "//"
    std::string path;
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"
};

struct Authority {
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::string host;  // without the brackets of an IP literal
    int port = -1;     // -1 when absent
};

// The parts of a URI reference; nothing when the text breaks the grammar.
std::optional<Parts> Parse(std::string_view text);
// The authority's parts; nothing when malformed.
std::optional<Authority> SplitAuthority(std::string_view authority);
std::string Compose(const Parts &parts);
// RFC 3986 section 5.2.2: the target of a reference against an absolute base.
Parts Resolve(const Parts &base, const Parts &reference);

// Percent-decodes, leaving escapes of the characters in keepEscaped as they are; nothing
// when an escape is malformed.
std::optional<std::string> Decode(std::string_view text, std::string_view keepEscaped = {});
// Percent-encodes the bytes of a file path: everything but unreserved characters,
// sub-delimiters other than ";", "@", "/" and, unless escapeColon, ":".
std::string EncodePath(std::string_view bytes, bool escapeColon);

}  // namespace cf::url
