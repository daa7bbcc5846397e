// URLs: file URLs to and from POSIX paths, and RFC 3986 parsing and resolution.
#include "CFTestHelpers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>

using namespace cftest;

namespace {

Ref<CFURLRef> URL(const std::string &text, CFURLRef base = nullptr) {
    return Ref<CFURLRef>(CFURLCreateWithString(nullptr, Str(text), base));
}

// A copied component as text, or nothing when the URL lacks it.
std::optional<std::string> Take(CFStringRef copied) { return Text(Ref<CFStringRef>(copied)); }

std::optional<std::string> Path(CFURLRef url, bool resolve) {
    char buffer[PATH_MAX];
    if (!CFURLGetFileSystemRepresentation(url, resolve, reinterpret_cast<UInt8 *>(buffer), sizeof buffer))
        return std::nullopt;
    return std::string(buffer);
}

TEST(FileURLs, PathsArePercentEncodedAndComeBack) {
    struct Case {
        std::string path;
        bool isDirectory;
        const char *url, *back, *last;
    } cases[] = {
        {"/tmp/file", false, "file:///tmp/file", "/tmp/file", "file"},
        {"/tmp/a b", false, "file:///tmp/a%20b", "/tmp/a b", "a b"},
        {"/tmp/dir", true, "file:///tmp/dir/", "/tmp/dir", "dir"},
        {"/tmp/dir/", false, "file:///tmp/dir/", "/tmp/dir", "dir"},
        {"/", true, "file:///", "/", "/"},
        {"/tmp/ü#?%;[]", false, "file:///tmp/%C3%BC%23%3F%25%3B%5B%5D", "/tmp/ü#?%;[]", "ü#?%;[]"},
        {"/tmp/line\nfeed", false, "file:///tmp/line%0Afeed", "/tmp/line\nfeed", "line\nfeed"},
        {"/tmp/\xff\xfe", false, "file:///tmp/%FF%FE", "/tmp/\xff\xfe", nullptr},  // no UTF-8: no text
        {"/a:b/@!$&'()*+,=", false, "file:///a:b/@!$&'()*+,=", "/a:b/@!$&'()*+,=", "@!$&'()*+,="},
    };
    for (const Case &c : cases) {
        Ref<CFURLRef> url = FileURL(c.path, c.isDirectory);
        ASSERT_TRUE(url) << c.path;
        EXPECT_EQ(Text(CFURLGetString(url)), c.url);
        EXPECT_EQ(Path(url, true), c.back);
        EXPECT_EQ(CFURLHasDirectoryPath(url), std::string(c.url).ends_with('/')) << c.path;
        EXPECT_EQ(Take(CFURLCopyScheme(url)), "file");
        EXPECT_EQ(Take(CFURLCopyHostName(url)), std::nullopt);
        EXPECT_EQ(Take(CFURLCopyLastPathComponent(url)), c.last ? std::optional<std::string>(c.last) : std::nullopt);
        EXPECT_FALSE(CFURLGetBaseURL(url));
    }
}

TEST(FileURLs, RelativePathsAreRelativeToTheCurrentFolder) {
    char cwd[PATH_MAX];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    Ref<CFURLRef> url = FileURL("sub dir/file.plist");
    ASSERT_TRUE(url);
    EXPECT_EQ(Text(CFURLGetString(url)), "sub%20dir/file.plist");
    EXPECT_EQ(Path(url, true), std::string(cwd) + "/sub dir/file.plist");
    EXPECT_EQ(Path(url, false), "sub dir/file.plist");
    EXPECT_EQ(Take(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle)), "sub dir/file.plist");
    EXPECT_EQ(Take(CFURLCopyScheme(url)), "file") << "from the base";
    Ref<CFURLRef> colon = FileURL("a:b");
    EXPECT_EQ(Path(colon, false), "a:b") << "a colon in the first segment is no scheme";
}

TEST(FileURLs, WhatMakesNoFileURLOrNoPath) {
    EXPECT_FALSE(FileURL(""));
    EXPECT_FALSE(FileURL(std::string("/tmp/a\0b", 8)));
    EXPECT_FALSE(Path(URL("http://host/tmp/x"), true));
    EXPECT_FALSE(Path(URL("file://elsewhere/tmp/x"), true));
    EXPECT_EQ(Path(URL("file://localhost/tmp/x"), true), "/tmp/x");
    EXPECT_FALSE(Path(URL("file:///tmp/a%00b"), true));
    UInt8 buffer[7];  // "/tmp/x" and its zero
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(FileURL("/tmp/x"), true, buffer, 6));
    EXPECT_TRUE(CFURLGetFileSystemRepresentation(FileURL("/tmp/x"), true, buffer, 7));
    Ref<CFURLRef> fromString(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/tmp/é"), kCFURLPOSIXPathStyle, true));
    EXPECT_EQ(Text(CFURLGetString(fromString)), "file:///tmp/%C3%A9/");
    EXPECT_FALSE(Ref<CFURLRef>(CFURLCreateWithFileSystemPath(nullptr, CFSTR("C:\\x"), kCFURLWindowsPathStyle, false)));
}

TEST(URLs, ComponentsOfWellFormedURLs) {
    using Opt = std::optional<std::string>;
    const Opt none;
    struct Case {
        const char *url;
        Opt scheme, netLocation, path, user, password, host;
        SInt32 port;
        Opt query, fragment;
    } cases[] = {
        {"http://user:pa%20ss@www.example.com:8080/p/a/t/h?query=1#frag", "http", "user:pa%20ss@www.example.com:8080",
         "/p/a/t/h", "user", "pa ss", "www.example.com", 8080, "query=1", "frag"},
        {"https://[2001:db8::7]/c=GB?objectClass?one", "https", "[2001:db8::7]", "/c=GB", none, none, "2001:db8::7", -1,
         "objectClass?one", none},
        {"http://[::1]:631/", "http", "[::1]:631", "/", none, none, "::1", 631, none, none},
        {"ftp://ftp.is.co.za/rfc/rfc1808.txt", "ftp", "ftp.is.co.za", "/rfc/rfc1808.txt", none, none, "ftp.is.co.za",
         -1, none, none},
        {"http://host", "http", "host", "", none, none, "host", -1, none, none},
        {"http://host:/x", "http", "host:", "/x", none, none, "host", -1, none, none},
        {"http://anon@host/", "http", "anon@host", "/", "anon", none, "host", -1, none, none},
        {"file:///etc/hosts", "file", none, "/etc/hosts", none, none, none, -1, none, none},
        {"HTTP://Example.COM/%7Euser", "HTTP", "Example.COM", "/%7Euser", none, none, "Example.COM", -1, none, none},
        {"mailto:John.Doe@example.com", "mailto", none, none, none, none, none, -1, none, none},
        {"urn:isbn:0451450523", "urn", none, none, none, none, none, -1, none, none},
        {"relative/path?q#f", none, none, "relative/path", none, none, none, -1, "q", "f"},
        {"", none, none, "", none, none, none, -1, none, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        Ref<CFURLRef> url = URL(c.url);
        ASSERT_TRUE(url);
        EXPECT_EQ(Text(CFURLGetString(url)), c.url);
        EXPECT_EQ(Take(CFURLCopyScheme(url)), c.scheme);
        EXPECT_EQ(Take(CFURLCopyNetLocation(url)), c.netLocation);
        EXPECT_EQ(Take(CFURLCopyPath(url)), c.path);
        EXPECT_EQ(Take(CFURLCopyUserName(url)), c.user);
        EXPECT_EQ(Take(CFURLCopyPassword(url)), c.password);
        EXPECT_EQ(Take(CFURLCopyHostName(url)), c.host);
        EXPECT_EQ(CFURLGetPortNumber(url), c.port);
        EXPECT_EQ(Take(CFURLCopyQueryString(url, nullptr)), c.query);
        EXPECT_EQ(Take(CFURLCopyFragment(url, nullptr)), c.fragment);
        EXPECT_EQ(CFURLCanBeDecomposed(url), c.path.has_value());
    }
}

TEST(URLs, MalformedTextMakesNoURL) {
    for (const char *bad : {"http://a b/", "http://[::1/", "http://[::g]/", "http://host:port/", "http://host:99999/",
                            "http://a@b@c/", "1http://x/", "http://x/%zz", "http://x/%4", "http://ä.example/",
                            "http://x/a#b#c", "http://x/{}", "http://x/a\"b", "http://x/[]", ":nothing"})
        EXPECT_FALSE(URL(bad)) << bad;
}

TEST(URLs, QueryAndFragmentEscapesStayUnlessAsked) {
    Ref<CFURLRef> url = URL("http://h/p?a=%41%26b#x%20y%23");
    EXPECT_EQ(Take(CFURLCopyQueryString(url, nullptr)), "a=%41%26b");
    EXPECT_EQ(Take(CFURLCopyQueryString(url, CFSTR(""))), "a=A&b");
    EXPECT_EQ(Take(CFURLCopyQueryString(url, CFSTR("&"))), "a=A%26b");
    EXPECT_EQ(Take(CFURLCopyFragment(url, CFSTR(""))), "x y#");
}

// RFC 3986, section 5.4: every normal and abnormal example against its base.
TEST(URLs, ReferencesResolveAgainstTheirBase) {
    Ref<CFURLRef> base = URL("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    struct Case {
        const char *reference, *resolved;
    } cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const Case &c : cases) {
        Ref<CFURLRef> url = URL(c.reference, base);
        ASSERT_TRUE(url) << c.reference;
        Ref<CFURLRef> absolute(CFURLCopyAbsoluteURL(url));
        EXPECT_EQ(Text(CFURLGetString(absolute)), c.resolved) << c.reference;
        EXPECT_FALSE(CFURLGetBaseURL(absolute));
    }
}

TEST(URLs, ARelativeURLKeepsItsOwnTextAndBase) {
    Ref<CFURLRef> base = URL("http://user@host:81/dir/");
    Ref<CFURLRef> url = URL("sub/file.txt?x", base);
    EXPECT_EQ(CFURLGetBaseURL(url), base.get());
    EXPECT_EQ(Text(CFURLGetString(url)), "sub/file.txt?x");
    EXPECT_EQ(Take(CFURLCopyPath(url)), "sub/file.txt") << "the path is the URL's own";
    EXPECT_EQ(Take(CFURLCopyScheme(url)), "http");
    EXPECT_EQ(Take(CFURLCopyHostName(url)), "host");
    EXPECT_EQ(Take(CFURLCopyUserName(url)), "user");
    EXPECT_EQ(CFURLGetPortNumber(url), 81);
    EXPECT_EQ(Take(CFURLCopyLastPathComponent(url)), "file.txt");
    Ref<CFURLRef> absolute = URL("https://other/", base);
    EXPECT_FALSE(CFURLGetBaseURL(absolute)) << "an absolute URL needs no base";
    Ref<CFURLRef> same(CFURLCopyAbsoluteURL(absolute));
    EXPECT_EQ(same.get(), absolute.get());
    EXPECT_TRUE(CFEqual(URL("sub/file.txt?x", base), url));
    EXPECT_FALSE(CFEqual(URL("sub/file.txt?x"), url));
}

}  // namespace
