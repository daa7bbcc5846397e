/*
 * Splits, checks, rebuilds and resolves URI references, and converts percent escapes. Parse cuts
 * the text at the first ":", "/", "?" or "#" for a scheme, then at "//" for an authority, then at
 * "?" and "#", and checks each part's characters. SplitAuthority separates user, password, host
 * and port. Compose joins the parts with their delimiters again. Resolve builds a target from a
 * base and a reference, using Merge and RemoveDotSegments on relative paths. Decode and EncodePath
 * turn escapes into bytes and back, sharing the character-class helpers with the validators.
 */
#include "URLSyntax.h"

#include <arpa/inet.h>

#include <cstring>

namespace cf::url {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsUnreserved(char c) { return IsAlpha(c) || IsDigit(c) || std::strchr("-._~", c); }
// The c test keeps NUL out, since strchr also matches the terminator of its string.
bool IsSubDelim(char c) { return c && std::strchr("!$&'()*+,;=", c); }

// Only valid for characters that passed IsHex: OR-ing 0x20 lowers 'A'..'F', so 'B' and 'b' both
// give 11.
int HexValue(char c) { return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Every character is unreserved, a sub-delimiter, one of `extra`, or part of a %XX escape.
bool ValidChars(std::string_view text, const char *extra) {
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // An escape needs two hex digits after the '%', so "%4" at the end of the text fails,
            // while "%41" passes and the loop skips its two digits.
            if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])) return false;
            i += 2;
        } else if (!IsUnreserved(c) && !IsSubDelim(c) && !(c && std::strchr(extra, c))) {
            return false;
        }
    }
    return true;
}

// A scheme is a letter followed by letters, digits, '+', '-' or '.': "svn+ssh" passes, while "1x"
// and an empty name fail.
bool ValidScheme(std::string_view s) {
    if (s.empty() || !IsAlpha(s[0])) return false;
    for (char c : s)
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// An IP literal's inside: an IPv6 address, or an "IPvFuture" form.
bool ValidIPLiteral(std::string_view s) {
    // The "IPvFuture" form is 'v', at least one hex digit, '.', then at least one character:
    // "v1.x" passes, while "v.x" and "v1." fail.
    if (s.size() > 1 && (s[0] == 'v' || s[0] == 'V')) {
        size_t dot = s.find('.');
        if (dot == std::string_view::npos || dot < 2 || dot + 1 == s.size()) return false;
        for (size_t i = 1; i < dot; ++i)
            if (!IsHex(s[i])) return false;
        // The part after the dot may hold ':' but no percent escapes.
        return ValidChars(s.substr(dot + 1), ":") && s.find('%') == std::string_view::npos;
    }
    in6_addr address;
    // Anything else must be an IPv6 address as inet_pton reads it; the copy gives it the NUL
    // terminator it needs.
    return inet_pton(AF_INET6, std::string(s).c_str(), &address) == 1;
}

// Consumes the input from the front, one rule per pass. "/a/b/../c" appends "/a" and "/b", then
// "/../c" becomes "/c" and cuts "/b" from the output, and "/c" is appended, giving "/a/c".
std::string RemoveDotSegments(std::string_view in) {
    std::string out;
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            // Dropping two characters leaves the slash in place, so "/./x" goes on as "/x".
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../") || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            // Removes the last output segment with its slash; with no slash in the output, all of
            // it goes.
            size_t cut = out.rfind('/');
            out.erase(cut == std::string::npos ? 0 : cut);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // The search starts at 1 so that a leading slash stays with its segment.
            size_t next = in.find('/', 1);
            if (next == std::string_view::npos) next = in.size();
            out.append(in.substr(0, next));
            in.remove_prefix(next);
        }
    }
    return out;
}

// Joins a relative path to all of the base path up to its last slash: base "/x/y" and "z" give
// "/x/z". A base with an authority and an empty path gives "/z", and a base path with no slash is
// dropped.
std::string Merge(const Parts &base, const std::string &path) {
    if (base.authority && base.path.empty()) return "/" + path;
    size_t slash = base.path.rfind('/');
    return (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) + path;
}

}  // namespace

std::optional<Parts> Parse(std::string_view text) {
    Parts p;
    // The split of RFC 3986 appendix B, then each part checked against its grammar.
    size_t end = text.find_first_of(":/?#");
    if (end != std::string_view::npos && text[end] == ':') {
        if (!ValidScheme(text.substr(0, end))) return std::nullopt;  // also a relative path cannot start "x:"
        p.scheme = std::string(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    if (text.starts_with("//")) {
        end = text.find_first_of("/?#", 2);
        if (end == std::string_view::npos) end = text.size();
        p.authority = std::string(text.substr(2, end - 2));
        // The authority is only checked here; the split parts are not kept in Parts.
        if (!SplitAuthority(*p.authority)) return std::nullopt;
        text.remove_prefix(end);
    }
    // Whatever remains before "?" or "#" is the path, which may be empty.
    end = text.find_first_of("?#");
    if (end == std::string_view::npos) end = text.size();
    p.path = std::string(text.substr(0, end));
    text.remove_prefix(end);
    if (text.starts_with("?")) {
        end = text.find('#');
        if (end == std::string_view::npos) end = text.size();
        p.query = std::string(text.substr(1, end - 1));
        text.remove_prefix(end);
    }
    // A "#" before any "?" ends the path, so "a#b?c" has the fragment "b?c" and no query.
    if (text.starts_with("#")) p.fragment = std::string(text.substr(1));
    // The path may not contain "?", but the query and fragment may.
    if (!ValidChars(p.path, ":@/") || (p.query && !ValidChars(*p.query, ":@/?")) ||
        (p.fragment && !ValidChars(*p.fragment, ":@/?")))
        return std::nullopt;
    return p;
}

std::optional<Authority> SplitAuthority(std::string_view text) {
    Authority a;
    size_t at = text.find('@');
    if (at != std::string_view::npos) {
        std::string_view info = text.substr(0, at);
        if (!ValidChars(info, ":")) return std::nullopt;
        size_t colon = info.find(':');
        // With no ':' the whole userinfo is the user and the password stays absent; "u:" gives an
        // empty password.
        a.user = std::string(info.substr(0, colon));
        if (colon != std::string_view::npos) a.password = std::string(info.substr(colon + 1));
        text.remove_prefix(at + 1);
    }
    std::string_view port;
    if (text.starts_with("[")) {
        size_t close = text.find(']');
        if (close == std::string_view::npos || !ValidIPLiteral(text.substr(1, close - 1))) return std::nullopt;
        a.host = std::string(text.substr(1, close - 1));
        text.remove_prefix(close + 1);
        // After the closing bracket only nothing or ":port" may follow.
        if (!text.empty() && text[0] != ':') return std::nullopt;
        if (!text.empty()) port = text.substr(1);
    } else {
        // The last colon starts the port: "host:80" splits into "host" and "80". An empty host
        // passes the character check.
        size_t colon = text.rfind(':');
        if (colon != std::string_view::npos) port = text.substr(colon + 1);
        a.host = std::string(text.substr(0, colon));
        if (!ValidChars(a.host, "")) return std::nullopt;
    }
    // An empty port, as in "host:", leaves port at -1.
    if (!port.empty()) {
        // Six or more digits are refused before summing, so value stays within 99999 and the 65535
        // check sees the real number.
        if (port.size() > 5) return std::nullopt;
        int value = 0;
        for (char c : port) {
            if (!IsDigit(c)) return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value > 65535) return std::nullopt;
        a.port = value;
    }
    return a;
}

std::string Compose(const Parts &p) {
    std::string out;
    // Query and fragment are optional rather than empty strings, so an empty but present one still
    // emits its "?" or "#".
    if (p.scheme) out += *p.scheme + ":";
    if (p.authority) out += "//" + *p.authority;
    out += p.path;
    if (p.query) out += "?" + *p.query;
    if (p.fragment) out += "#" + *p.fragment;
    return out;
}

Parts Resolve(const Parts &base, const Parts &r) {
    Parts t;
    if (r.scheme) {
        // A reference with a scheme keeps all its own parts; only its path loses dot segments.
        t = r;
        t.path = RemoveDotSegments(r.path);
        return t;
    }
    if (r.authority) {
        t.authority = r.authority;
        t.path = RemoveDotSegments(r.path);
        t.query = r.query;
    } else {
        // An empty reference path keeps the base path as it is, and the base query unless the
        // reference has its own.
        if (r.path.empty()) {
            t.path = base.path;
            t.query = r.query ? r.query : base.query;
        } else {
            // An absolute reference path is used as is, a relative one merged with the base first;
            // both lose dot segments.
            t.path = RemoveDotSegments(r.path.starts_with("/") ? r.path : Merge(base, r.path));
            t.query = r.query;
        }
        t.authority = base.authority;
    }
    t.scheme = base.scheme;
    t.fragment = r.fragment;
    return t;
}

std::optional<std::string> Decode(std::string_view text, std::string_view keepEscaped) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A malformed escape, such as a trailing "%4" or "%G1", makes the whole decode fail.
        if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])) return std::nullopt;
        char c = char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
        // The decoded byte decides whether the escape stays: with keepEscaped "/", "%2F" is copied
        // unchanged while "%41" becomes 'A'.
        if (keepEscaped.find(c) != std::string_view::npos)
            out.append(text.substr(i, 3));
        else
            out += c;
        i += 2;
    }
    return out;
}

std::string EncodePath(std::string_view bytes, bool escapeColon) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        bool keep =
            IsUnreserved(c) || (IsSubDelim(c) && c != ';') || c == '@' || c == '/' || (c == ':' && !escapeColon);
        if (keep) {
            out += c;
        } else {
            // The unsigned byte keeps high bytes from sign-extending, so byte 0xE9 becomes "%E9",
            // and a space becomes "%20".
            auto b = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

}  // namespace cf::url
