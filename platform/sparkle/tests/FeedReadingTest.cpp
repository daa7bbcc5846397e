// What the updater makes of versions and of feeds, before any network is involved.
#include "Appcast.h"
#include "Version.h"

#include <gtest/gtest.h>

using namespace sparkle;

TEST(Version, ComparesPlaceByPlace) {
    using O = std::strong_ordering;
    const struct {
        const char *a, *b;
        std::optional<O> order;
    } cases[] = {
        {"1.0.9", "1.0.10", O::less},
        {"1.0.10", "1.0.9", O::greater},
        {"1.0", "1.0.0", O::equal},
        {"1.0.0.0", "1", O::equal},
        {"1.0.1", "1.0", O::greater},
        {"2", "1.99.99", O::greater},
        {"01.02", "1.2", O::equal},
        {"1.10", "1.9", O::greater},
        {"0", "0.0.0", O::equal},
        // Beyond any integer type: compared as numbers all the same.
        {"1.99999999999999999999999", "1.100000000000000000000000", O::less},
        // Not versions: never ordered.
        {"", "1.0", std::nullopt},
        {"1.0", "", std::nullopt},
        {"1..0", "1.0", std::nullopt},
        {"1.0.", "1.0", std::nullopt},
        {".1", "0.1", std::nullopt},
        {"1.0b3", "1.0", std::nullopt},
        {"1.0", "v1.0", std::nullopt},
        {"-1", "1", std::nullopt},
        {"1.0 ", "1.0", std::nullopt},
        {"２.0", "1.0", std::nullopt},  // digits of another script
    };
    // The optionals are compared as a whole, so a nullopt row passes only if CompareVersions also
    // refuses to order the pair. The message names both strings.
    for (const auto &c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

// IsNewerVersion is true only for a strictly later candidate. Equal versions, and any row with a
// non-version on either side, give false, even two empty strings.
TEST(Version, JunkIsNeverNewer) {
    const struct {
        const char *candidate, *current;
        bool newer;
    } cases[] = {
        {"1.0.10", "1.0.9", true}, {"1.0.9", "1.0.10", false}, {"1.0.0", "1.0", false}, {"1.0", "1.0", false},
        {"99", "junk", false},     {"junk", "1.0", false},     {"9.9.9x", "1.0", false}, {"", "", false},
    };
    for (const auto &c : cases) EXPECT_EQ(IsNewerVersion(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

namespace {

// Wraps items in a complete RSS 2.0 document with the sparkle prefix declared on rss.
// channelExtra, such as a channel link, goes before the items, and prologue goes between the XML
// declaration and rss, where a DOCTYPE must stand.
QByteArray Feed(const QByteArray &items, const QByteArray &channelExtra = {}, const QByteArray &prologue = {}) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + prologue +
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><title>Trovemark</title>" +
           channelExtra + items + "</channel></rss>\n";
}

// Every test item carries a title, so even an item without a version is not empty.
QByteArray Item(const QByteArray &inside) { return "<item><title>A release</title>" + inside + "</item>"; }

// The sparkle prefix is declared on Feed's rss element, so these elements belong to that namespace
// only inside Feed.
QByteArray Version(const QByteArray &version) { return "<sparkle:version>" + version + "</sparkle:version>"; }

}  // namespace

// Each row is a feed plus the version, shown version and page expected of its newest item. An
// empty page means the release has none, whether the feed gave no link or a link that is not on
// the web. In the third row, 1.0.10 beats 1.0.9 and 1.0.2, and 7.0beta is passed over.
TEST(Appcast, TheNewestItemOfAVersionIsTheRelease) {
    const struct {
        const char *what;
        QByteArray feed;
        const char *version, *shown, *page;
    } cases[] = {
        {"elements", Feed(Item(Version("1.0.3") + "<sparkle:shortVersionString>1.0.3 (beta)</sparkle:shortVersionString>"
                                                  "<link>https://www.quorvex.example/trovemark/1.0.3</link>")),
         "1.0.3", "1.0.3 (beta)", "https://www.quorvex.example/trovemark/1.0.3"},
        {"enclosure attributes, whitespace around the values",
         Feed(Item("<enclosure url=\"https://www.quorvex.example/t.zip\" sparkle:version=\" 2.1 \" "
                   "sparkle:shortVersionString=\"2.1\"/>")),
         "2.1", "2.1", ""},
        {"the latest of several, in any order; junk passed over",
         Feed(Item(Version("1.0.9")) + Item(Version("1.0.10") + "<link>http://www.quorvex.example/10</link>") +
              Item(Version("7.0beta")) + Item(Version("1.0.2"))),
         "1.0.10", "1.0.10", "http://www.quorvex.example/10"},
        {"the channel's page when the item has none", Feed(Item(Version("3")), "<link>https://www.quorvex.example/</link>"),
         "3", "3", "https://www.quorvex.example/"},
        {"a page that is not on the web is no page",
         Feed(Item(Version("3") + "<link>file:///etc/passwd</link>"), "<link>javascript:alert(1)</link>"), "3", "3", ""},
        {"another namespace's version is not the version",
         Feed(Item("<x:version xmlns:x=\"urn:other\">9</x:version>" + Version("1.1"))), "1.1", "1.1", ""},
    };
    for (const auto &c : cases) {
        const AppcastReading reading = ReadAppcast(c.feed);
        // ASSERT ends the test at the first feed that yields no release and prints that feed's
        // error, since the checks below dereference newest.
        ASSERT_TRUE(reading.newest) << c.what << ": " << reading.error.toStdString();
        EXPECT_EQ(reading.newest->version, c.version) << c.what;
        EXPECT_EQ(reading.newest->displayVersion.toStdString(), c.shown) << c.what;
        EXPECT_EQ(reading.newest->page.toString().toStdString(), c.page) << c.what;
    }
}

// Each row must give no release and exactly this error text. Malformed XML, a document that is not
// RSS with a channel, and a feed without a readable version each have their own message.
TEST(Appcast, AFeedWithoutAVersionIsAnError) {
    const struct {
        const char *what;
        QByteArray feed;
        const char *error;
    } cases[] = {
        {"empty", "", "The update feed is not a well-formed XML document."},
        {"cut short", Feed(Item(Version("2.0"))).left(120), "The update feed is not a well-formed XML document."},
        {"HTML", "<html><body>Moved</body></html>", "The update feed is not an RSS feed."},
        {"RSS without a channel", "<rss version=\"2.0\"></rss>", "The update feed is not an RSS feed."},
        {"no items", Feed({}), "The update feed lists no version."},
        {"only junk", Feed(Item(Version("latest")) + Item("<title>no version</title>")), "The update feed lists no version."},
        {"a version without the namespace", Feed(Item("<version>2.0</version>")), "The update feed lists no version."},
        // Entities are never expanded and no DTD is loaded: the version stays empty.
        {"an entity of the internal subset", Feed(Item(Version("&v;")), {}, "<!DOCTYPE rss [<!ENTITY v \"9.9\">]>\n"),
         "The update feed lists no version."},
        {"an external entity",
         Feed(Item(Version("&x;")), {}, "<!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>\n"),
         "The update feed lists no version."},
    };
    // EXPECT does not stop the loop, so every case runs even after one fails.
    for (const auto &c : cases) {
        const AppcastReading reading = ReadAppcast(c.feed);
        EXPECT_FALSE(reading.newest) << c.what;
        EXPECT_EQ(reading.error.toStdString(), c.error) << c.what;
    }
}
