// Checks through the framework's C entry points against feeds that this test serves on
// 127.0.0.1: what the interactive check's window says, and that a background check shows
// nothing but a newer version. A failed check never says "latest version".
#include "FeedServer.h"
#include "SparkleTestSupport.h"

#include <BusSupport.h>

#include <QtTestApplication.h>
#include <TestSupport.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QNetworkProxy>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace sparkletest;
using Kind = FeedServer::Kind;

namespace {

const char *const kLatest = "You have the latest version of Trovemark.";
const char *const kNewer = "A newer version of Trovemark is available.";
const char *const kFailed = "The check for updates failed.";

// A feed with one item whose title and sparkle:version carry `version` and whose link is `page`
// followed by the version. For example, Feed("2.0") with the default page gives a link ending in
// "/trovemark/2.0", which is what the browser test expects.
QByteArray Feed(const QByteArray &version, const QByteArray &page = "https://www.quorvex.example/trovemark/") {
    return "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><title>Trovemark</title><item><title>Trovemark " + version + "</title>"
           "<sparkle:version>" + version + "</sparkle:version><link>" + page + version + "</link></item></channel></rss>\n";
}

// Catches the pages that the window asks the desktop to open.
class Browser : public QObject {
    Q_OBJECT
public:
    // The handler is called through the slot's name, "Open", which is why Open is a slot and the
    // file includes its moc output at the end.
    Browser() { QDesktopServices::setUrlHandler("https", this, "Open"); }
    // Unregistering stops a later test's window from calling into a destroyed Browser.
    ~Browser() override { QDesktopServices::unsetUrlHandler("https"); }
    QStringList opened;

public slots:
    void Open(const QUrl &url) { opened << url.toString(); }
};

class UpdateCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::QtTestApplication(); }
    // Each updater is released before the window check, because releasing is expected to take its
    // window with it.
    void TearDown() override {
        for (SUUpdater *updater : myUpdaters) TM_SOFT(Library(), SUUpdaterRelease)(updater);
        EXPECT_EQ(ShownWindow(), nullptr) << "an updater's window goes with it";
    }

    // An updater of a bundle of this version whose feed is at that address.
    SUUpdater *Updater(const QString &feed, const std::string &version = "1.0.2", const std::string &shown = {}) {
        std::map<std::string, std::string> info{{"CFBundleName", "Trovemark"}, {"CFBundleVersion", version}};
        // A null feed leaves SUFeedURL out entirely, which is the "names no update feed" case. A
        // non-null address, even a bad one, is written as given.
        if (!feed.isNull()) info["SUFeedURL"] = feed.toStdString();
        if (!shown.empty()) info["CFBundleShortVersionString"] = shown;
        // The name carries the count of updaters made so far, so every updater in a test gets its
        // own bundle folder.
        const std::string bundle = MakeBundle(myDir.Path(), "Trovemark" + std::to_string(myUpdaters.size()), info);
        SUUpdater *updater = TM_SOFT(Library(), SUUpdaterCreateForBundle)(bundle.c_str());
        EXPECT_NE(updater, nullptr);
        // A short test timeout lets a check against the silent server end as a failure within
        // Check's wait.
        TM_SOFT(Library(), SUUpdaterSetTimeoutForTesting)(updater, 1000);
        myUpdaters.push_back(updater);
        return updater;
    }

    // Runs a check to its end; false when it did not end.
    static bool Check(SUUpdater *updater, bool interactive) {
        if (interactive)
            TM_SOFT(Library(), SUUpdaterCheckForUpdates)(updater);
        else
            TM_SOFT(Library(), SUUpdaterCheckForUpdatesInBackground)(updater);
        // PumpUntil runs the event loop until no check is in progress; false means it stopped
        // waiting first.
        return testsupport::PumpUntil([updater] { return !TM_SOFT(Library(), SUUpdaterUpdateInProgress)(updater); });
    }

    static void CloseWindow() {
        if (QDialog *window = ShownWindow()) window->close();
        // Deferred deletes run now rather than at some later turn of the loop, so closed windows
        // do not outlive the case that showed them.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Members are built before SetUp and destroyed after TearDown, so the server still listens
    // while TearDown releases the updaters.
    testsupport::TempDir myDir;
    FeedServer server;
    std::vector<SUUpdater *> myUpdaters;
};

TEST_F(UpdateCheckTest, ANewerVersionIsOfferedTheSameOrAnOlderOneIsTheLatest) {
    server.Serve("/newer.xml", {Kind::Body, Feed("1.0.10")});
    server.Serve("/same.xml", {Kind::Body, Feed("1.0")});
    server.Serve("/older.xml", {Kind::Body, Feed("0.9.12")});
    // The bundle is 1.0.9, shown as "1.0 (9)". Feed 1.0.10 counts as newer because the parts
    // compare as numbers (10 > 9), even though "1.0.10" sorts before "1.0.9" as text.
    const struct {
        const char *feed;
        const char *heading;
        const char *detail;
    } cases[] = {
        {"/newer.xml", kNewer, "Trovemark 1.0.10 is available; you have 1.0 (9). Open its page to download it."},
        {"/same.xml", kLatest, "Trovemark 1.0 (9) is the newest version available."},
        {"/older.xml", kLatest, "Trovemark 1.0 (9) is the newest version available."},
    };
    for (const auto &c : cases) {
        SUUpdater *updater = Updater(server.Url(c.feed), "1.0.9", "1.0 (9)");
        ASSERT_TRUE(Check(updater, true)) << c.feed;
        EXPECT_EQ(Heading(), c.heading) << c.feed;
        EXPECT_EQ(Detail(), c.detail) << c.feed;
        EXPECT_EQ(OffersPage(), c.heading == kNewer) << c.feed;
        // The screenshot name is the text between the slash and the first dot: "/newer.xml" gives
        // substr(1, 5), which is "newer".
        SaveScreenshot(std::string(c.feed).substr(1, std::string(c.feed).find('.') - 1));
        CloseWindow();

        // The same updater checks again in the background. Its window appears only for a newer
        // version, so the heading is empty otherwise.
        ASSERT_TRUE(Check(updater, false)) << c.feed;
        EXPECT_EQ(Heading(), c.heading == kNewer ? kNewer : "") << c.feed << ": the background check shows only a newer version";
        CloseWindow();
    }
}

TEST_F(UpdateCheckTest, AFeedOnThisMachineIsFetchedPastTheApplicationsProxy) {
    // The application proxy is one the feed must not be fetched through; the check passes only if
    // the loopback feed is fetched directly.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", 9));
    server.Serve("/appcast.xml", {Kind::Body, Feed("2.0")});
    const bool ended = Check(Updater(server.Url("/appcast.xml")), true);
    // The proxy is reset before the assertion, so a failure does not leave it set for the tests
    // that follow.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    ASSERT_TRUE(ended);
    EXPECT_EQ(Heading(), kNewer) << Detail();
    CloseWindow();
}

TEST_F(UpdateCheckTest, TheOfferedPageOpensInTheBrowser) {
    Browser browser;
    server.Serve("/appcast.xml", {Kind::Body, Feed("2.0")});
    // A background check shows the window because the feed offers 2.0 against 1.0.2.
    ASSERT_TRUE(Check(Updater(server.Url("/appcast.xml")), false));
    ASSERT_TRUE(OffersPage());
    QDialog *window = ShownWindow();
    // The click passes the item's link to QDesktopServices, which hands it to the Browser
    // registered above.
    window->findChild<QPushButton *>("openPage")->click();
    EXPECT_EQ(browser.opened, QStringList{"https://www.quorvex.example/trovemark/2.0"});
    EXPECT_FALSE(window->isVisible()) << "the window goes once the page is open";
}

TEST_F(UpdateCheckTest, AFailedCheckSaysWhyAndNeverLatest) {
    // Cutting the feed at 90 bytes leaves the XML unclosed.
    server.Serve("/malformed.xml", {Kind::Body, Feed("2.0").left(90)});
    server.Serve("/page.html", {Kind::Body, "<html><body>Welcome</body></html>"});
    // "soon" is no version, so the feed parses but lists none.
    server.Serve("/junk.xml", {Kind::Body, Feed("soon")});
    // Both the endless stream and the falsely announced length are expected to read as "too
    // large".
    server.Serve("/oversized.xml", {Kind::Endless, {}});
    server.Serve("/announced.xml", {Kind::HugeLength, {}});
    server.Serve("/slow.xml", {Kind::Silent, {}});
    // The body is a valid feed, yet the 500 status alone makes the check fail.
    server.Serve("/error.xml", {Kind::Body, Feed("2.0"), 500});
    const struct {
        QString feed;
        const char *detail;
    } cases[] = {
        {server.Url("/malformed.xml"), "The update feed is not a well-formed XML document."},
        {server.Url("/page.html"), "The update feed is not an RSS feed."},
        {server.Url("/junk.xml"), "The update feed lists no version."},
        {server.Url("/oversized.xml"), "The update feed is too large."},
        {server.Url("/announced.xml"), "The update feed is too large."},
        {server.Url("/slow.xml"), "The update server did not answer in time."},  // pictured
        {server.Url("/missing.xml"), "The update server answered with an error (HTTP 404)."},
        {server.Url("/error.xml"), "The update server answered with an error (HTTP 500)."},
        {FeedServer::RefusingUrl(), "The update server could not be reached: Connection refused"},
        {QString(), "The application names no update feed."},
        {"file:///etc/hostname", "The update feed's address is not a web address: file:///etc/hostname"},
        {"https://", "The update feed's address is not a web address: https://"},
    };
    for (const auto &c : cases) {
        SUUpdater *updater = Updater(c.feed);
        // /missing.xml is never served, so the FeedServer answers it with its 404.
        ASSERT_TRUE(Check(updater, true)) << c.detail;
        EXPECT_EQ(Heading(), kFailed) << c.detail;
        EXPECT_EQ(Detail(), c.detail);
        EXPECT_FALSE(OffersPage());
        // Only the silent-server case is pictured, under the name "failed".
        if (c.feed.endsWith("/slow.xml")) SaveScreenshot("failed");
        CloseWindow();

        // For a failure, the background check on the same updater must leave no window at all.
        ASSERT_TRUE(Check(updater, false)) << c.detail;
        EXPECT_EQ(ShownWindow(), nullptr) << c.detail << ": a failed background check shows nothing";
    }
}

TEST_F(UpdateCheckTest, AnUnknownOwnVersionIsAFailureEvenBesideAnyFeed) {
    server.Serve("/appcast.xml", {Kind::Body, Feed("0.1")});
    // Both an empty version and "1.0 beta" fail, even though the feed's 0.1 lies below any version
    // in use.
    for (const std::string version : {"", "1.0 beta"}) {
        SUUpdater *updater = Updater(server.Url("/appcast.xml"), version);
        ASSERT_TRUE(Check(updater, true));
        EXPECT_EQ(Heading(), kFailed) << version;
        EXPECT_EQ(Detail(), "The application's own version is not known.");
        CloseWindow();
    }
}

TEST_F(UpdateCheckTest, TheWindowSaysItIsCheckingAndASecondCheckJoinsTheFirst) {
    server.Serve("/slow.xml", {Kind::Silent, {}});
    SUUpdater *updater = Updater(server.Url("/slow.xml"));
    // The background check runs first and shows no window. Waiting until the server has counted
    // the request makes sure the fetch is under way before the second check starts.
    TM_SOFT(Library(), SUUpdaterCheckForUpdatesInBackground)(updater);
    EXPECT_EQ(ShownWindow(), nullptr);
    ASSERT_TRUE(testsupport::PumpUntil([this] { return server.Requests() == 1; }));
    // The interactive check made during the background one shows the window at once, in its
    // checking state.
    TM_SOFT(Library(), SUUpdaterCheckForUpdates)(updater);
    EXPECT_EQ(Heading(), "Checking for updates...");
    SaveScreenshot("checking");
    EXPECT_TRUE(TM_SOFT(Library(), SUUpdaterUpdateInProgress)(updater));
    ASSERT_TRUE(testsupport::PumpUntil([updater] { return !TM_SOFT(Library(), SUUpdaterUpdateInProgress)(updater); }));
    // A single request shows that the second check reused the first one's fetch instead of making
    // its own.
    EXPECT_EQ(server.Requests(), 1) << "one fetch for both";
    // The silent server makes the joined check time out, so the window ends up showing the
    // failure.
    EXPECT_EQ(Heading(), kFailed) << "the joined check's window shows the result";
}

TEST_F(UpdateCheckTest, WithoutABundleThereIsNoUpdaterAndNoUpdaterIsIgnored) {
    // A path with no bundle behind it gives no updater, and so does a null path.
    EXPECT_EQ(TM_SOFT(Library(), SUUpdaterCreateForBundle)((myDir / "missing.app").c_str()), nullptr);
    EXPECT_EQ(TM_SOFT(Library(), SUUpdaterCreateForBundle)(nullptr), nullptr);
    // Null updaters are ignored.
    TM_SOFT(Library(), SUUpdaterCheckForUpdates)(nullptr);
    TM_SOFT(Library(), SUUpdaterRelease)(nullptr);
    EXPECT_FALSE(TM_SOFT(Library(), SUUpdaterUpdateInProgress)(nullptr));
}

TEST_F(UpdateCheckTest, TheWillRelaunchEventReachesTheHostsHandler) {
    int raised = 0;
    SUUpdater *updater = Updater(server.Url("/appcast.xml"));
    // The captureless lambda converts to a plain function pointer, and the counter's address
    // travels as its context.
    TM_SOFT(Library(), SUUpdaterSetWillRelaunchCallback)(updater, [](void *count) { ++*static_cast<int *>(count); }, &raised);
    TM_SOFT(Library(), SUUpdaterWillRelaunchForTesting)();
    EXPECT_EQ(raised, 1);
    // /appcast.xml is not served in this test, so the check fails; only the counter matters here.
    Check(updater, false);
    EXPECT_EQ(raised, 1) << "a check raises nothing";
}

}  // namespace

#include "UpdateCheckTest.moc"
