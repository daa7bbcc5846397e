// URLs taken apart: absolute and relative addresses, files, and texts that are no URL.
#include <CFURL.h>

#include <Errors.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

using namespace CoreFoundation;

TEST(CFURL, ComponentsOfAddresses) {
    struct Case {
        const char *base;  // null: made without a base
        const char *text;
        const char *scheme, *netLocation, *path, *user, *host;
        int32_t port;
        const char *whole;
        bool decomposable;
    };
    const Case cases[] = {
        {nullptr, "http://user:secret@example.com:8080/a/b?q=1&r=2#part", "http", "user:secret@example.com:8080",
         "/a/b", "user", "example.com", 8080, "http://user:secret@example.com:8080/a/b?q=1&r=2#part", true},
        {nullptr, "https://[::1]:443/x", "https", "[::1]:443", "/x", "", "::1", 443, "https://[::1]:443/x", true},
        {nullptr, "http://[2001:db8::7]/", "http", "[2001:db8::7]", "/", "", "2001:db8::7", -1, "http://[2001:db8::7]/",
         true},
        {nullptr, "file:///tmp/a%20b/%C3%BC", "file", "", "/tmp/a%20b/%C3%BC", "", "", -1, "file:///tmp/a%20b/%C3%BC",
         true},
        {nullptr, "http://us%65r@h/%7Euser/a%2Fb", "http", "us%65r@h", "/%7Euser/a%2Fb", "user", "h", -1,
         "http://us%65r@h/%7Euser/a%2Fb", true},
        {nullptr, "mailto:someone@example.com", "mailto", "", "", "", "", -1, "mailto:someone@example.com", false},
        {"http://h:81/a/b/c", "../x?y#z", "http", "h:81", "../x", "", "h", 81, "http://h:81/a/x?y#z", true},
        {"http://h/a/b", "//other/p", "http", "other", "/p", "", "other", -1, "http://other/p", true},
        {"http://h/a/b", "https://elsewhere/", "https", "elsewhere", "/", "", "elsewhere", -1, "https://elsewhere/",
         true},
    };
    for (const Case &c : cases) {
        const auto base = c.base ? std::make_shared<CFURL>(c.base) : nullptr;
        CFURL url(base, c.text);
        ASSERT_FALSE(url.IsNULL()) << c.text;
        EXPECT_EQ(url.Scheme(), QString(c.scheme)) << c.text;
        EXPECT_EQ(url.NetLocation(), QString(c.netLocation)) << c.text;
        EXPECT_EQ(url.Path(), QString(c.path)) << c.text;
        EXPECT_EQ(url.Username(), QString(c.user)) << c.text;
        EXPECT_EQ(url.Host(), QString(c.host)) << c.text;
        EXPECT_EQ(url.Port(), c.port) << c.text;
        EXPECT_EQ(url.StringValue(), QString(c.whole)) << c.text;
        EXPECT_EQ(url.IsDecomposable(), c.decomposable) << c.text;
    }
}

TEST(CFURL, RelativeTextWithoutABaseHasOnlyItsPath) {
    CFURL url("a/b?x");
    ASSERT_FALSE(url.IsNULL());
    EXPECT_EQ(url.Scheme(), QString());
    EXPECT_EQ(url.NetLocation(), QString());
    EXPECT_EQ(url.Host(), QString());
    EXPECT_EQ(url.Port(), -1);
    EXPECT_EQ(url.StringValue(), QString("a/b?x"));
    // A relative reference is hierarchical: its path can be taken apart.
    EXPECT_TRUE(url.IsDecomposable());
    EXPECT_EQ(url.Path(), QString("a/b"));
}

TEST(CFURL, RelativeURLKeepsItsBase) {
    const auto base = std::make_shared<CFURL>("http://h/a/b");
    CFURL relative(base, "c?d");
    ASSERT_NE(relative.BaseURL(), nullptr);
    EXPECT_EQ(relative.BaseURL()->Operator_Compare(base), 0);
    EXPECT_NE(relative.BaseURL(), relative.BaseURL());  // a new wrapper each time
    EXPECT_EQ(relative.RelativeURL(), QString("c?d"));
    EXPECT_EQ(relative.StringValue(), QString("http://h/a/c?d"));
    EXPECT_NE(relative.AbsoluteURL(), relative.AbsoluteURL());
    EXPECT_EQ(relative.AbsoluteURL()->BaseURL(), nullptr);
    CFURL alone("http://h/x");
    EXPECT_EQ(alone.BaseURL(), nullptr);
    EXPECT_EQ(alone.RelativeURL(), alone.StringValue());
}

TEST(CFURL, MalformedTextGivesAWrapperOfNothing) {
    for (const char *text : {"http://exa mple.com/", "http://[::1/x", "http://h/%zz", "http://h:port/"}) {
        CFURL url(text);
        EXPECT_TRUE(url.IsNULL()) << text;
        EXPECT_EQ(url.Scheme(), QString()) << text;
        EXPECT_EQ(url.Host(), QString()) << text;
        EXPECT_EQ(url.Port(), 0) << text;
        EXPECT_FALSE(url.IsDecomposable()) << text;
        EXPECT_EQ(url.AbsoluteURL(), nullptr) << text;
        EXPECT_EQ(url.BaseURL(), nullptr) << text;
        EXPECT_EQ(url.Item(), nullptr) << text;
        EXPECT_THROW(url.StringValue(), framework::NilObjectException) << text;
    }
}

TEST(CFURL, FileItemsBothWays) {
    testsupport::TempDir dir;
    const std::string path = dir / "Grüße und Leerzeichen.txt";
    testsupport::WriteFile(path, "x");
    CFURL url{framework::FileItem::FromPath(QString::fromStdString(path), framework::FileItem::kPOSIXPath)};
    EXPECT_EQ(url.Scheme(), QString("file"));
    EXPECT_TRUE(url.Path().endsWith("Gr%C3%BC%C3%9Fe%20und%20Leerzeichen.txt")) << url.Path().toStdString();
    const auto item = url.Item();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->NativePath(), path);
    EXPECT_EQ(CFURL("http://h/x").Item(), nullptr);
}

TEST(CFURL, NoFileItemGivesAWrapperOfNothing) {
    CFURL url{std::shared_ptr<framework::FileItem>()};
    EXPECT_TRUE(url.IsNULL());
    EXPECT_EQ(url.Path(), QString());
    EXPECT_EQ(url.Item(), nullptr);
    EXPECT_THROW(url.StringValue(), framework::NilObjectException);
}
