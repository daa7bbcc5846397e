// The application's binding of the update framework: which bundle folders load, that the
// framework is loaded once for the run, the updater of the application's own bundle, and the
// will-relaunch event reaching the binding's handler.
#include "FeedServer.h"
#include "SparkleTestSupport.h"

#include <BusSupport.h>

#include <SUUpdaterMBS.h>

#include <QtTestApplication.h>
#include <TestSupport.h>

#include <QProcess>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <filesystem>

using namespace sparkletest;
using sparkle::SUUpdaterMBS;
using testsupport::MakeDirs;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<framework::FileItem> Item(const std::string &path) {
    return framework::FileItem::FromPath(QString::fromStdString(path), framework::FileItem::kPOSIXPath);
}

class CountingUpdater : public SUUpdaterMBS {
public:
    int relaunches = 0;
    bool raises = false;

protected:
    void updaterWillRelaunchApplication() override {
        ++relaunches;
        if (raises) throw framework::RuntimeException("refused");
    }
};

// Where the system keeps a small library of its own.
std::string SystemLibrary(const char *soname) {
    link_map *map = nullptr;
    void *handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
    return map->l_name;
}

// A folder named Sparkle.framework that holds `library` as its "Sparkle" (none when empty).
std::string FrameworkHolding(const TempDir &dir, const std::string &name, const std::string &library) {
    const std::string folder = dir / (name + "/Sparkle.framework");
    MakeDirs(folder);
    if (!library.empty()) fs::copy_file(library, folder + "/Sparkle");
    return folder;
}

}  // namespace

// One program, one framework: the cases run in this order, refusals before the one load.
TEST(SparkleBinding, OnlyAFrameworkFolderWithTheLibraryLoadsAndThenOnlyOnce) {
    testsupport::QtTestApplication();
    EXPECT_THROW(SUUpdaterMBS(), sparkle::NSExceptionMBS) << "no updater before a framework is loaded";

    TempDir dir;
    WriteFile(dir / "notes", "not a library\n");
    testsupport::WriteItem(dir / "file/Sparkle.framework", "");
    MakeDirs(dir / "linked");
    fs::create_directory_symlink(BuiltFramework(), dir / "linked/Sparkle.framework");
    const std::string linkedLibrary = FrameworkHolding(dir, "linked-library", "");
    fs::create_symlink(BuiltFramework() + "/Sparkle", linkedLibrary + "/Sparkle");
    const struct {
        const char *what;
        std::shared_ptr<framework::FileItem> item;
    } refused[] = {
        {"no item", nullptr},
        {"nothing there", Item(dir / "missing/Sparkle.framework")},
        {"a file, not a folder", Item(dir / "file/Sparkle.framework")},
        {"a link to the framework", Item(dir / "linked/Sparkle.framework")},
        {"no library in it", Item(FrameworkHolding(dir, "empty", ""))},
        {"a library that is a link", Item(linkedLibrary)},
        {"a file that is not a library", Item(FrameworkHolding(dir, "text", dir / "notes"))},
        {"a library without the entry points", Item(FrameworkHolding(dir, "other", SystemLibrary("libuuid.so.1")))},
    };
    for (const auto &c : refused) EXPECT_FALSE(SUUpdaterMBS::LoadFramework(c.item)) << c.what;
    EXPECT_THROW(SUUpdaterMBS(), sparkle::NSExceptionMBS) << "still none";

    EXPECT_TRUE(SUUpdaterMBS::LoadFramework(Item(BuiltFramework())));
    // Were it loaded again, these would be refused.
    EXPECT_TRUE(SUUpdaterMBS::LoadFramework(Item(dir / "text/Sparkle.framework"))) << "loaded once, for the whole run";
    EXPECT_TRUE(SUUpdaterMBS::LoadFramework(nullptr));

    // This program's own bundle names no feed: the check says so in the framework's window.
    SUUpdaterMBS updater;
    updater.checkForUpdates();
    EXPECT_EQ(Heading(), "The check for updates failed.");
    EXPECT_EQ(Detail(), "The application names no update feed.");
}

TEST(SparkleBinding, TheWillRelaunchEventReachesEveryUpdatersHandlerAndNoErrorPassesBack) {
    testsupport::QtTestApplication();
    ASSERT_TRUE(SUUpdaterMBS::LoadFramework(Item(BuiltFramework())));
    CountingUpdater first, second;
    second.raises = true;
    TM_SOFT(Library(), SUUpdaterWillRelaunchForTesting)();
    EXPECT_EQ(first.relaunches, 1);
    EXPECT_EQ(second.relaunches, 1);
    {
        CountingUpdater gone;
    }
    TM_SOFT(Library(), SUUpdaterWillRelaunchForTesting)();
    EXPECT_EQ(first.relaunches, 2) << "an updater that went is no longer told";
}

// The updater of a program's own bundle reads the feed address from that bundle's Info.plist.
TEST(SparkleBinding, TheUpdaterOfTheApplicationsBundleChecksItsFeed) {
    testsupport::QtTestApplication();
    FeedServer server;
    server.Serve("/appcast.xml",
                 {FeedServer::Kind::Body,
                  "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
                  "<item><sparkle:version>1.2.0</sparkle:version><sparkle:shortVersionString>1.2</sparkle:shortVersionString>"
                  "</item></channel></rss>"});
    TempDir dir;
    const std::string bundle = MakeBundle(dir.Path(), "Probe",
                                          {{"CFBundleName", "Probe"},
                                           {"CFBundleExecutable", "Probe"},
                                           {"CFBundleVersion", "1.1.9"},
                                           {"SUFeedURL", server.Url("/appcast.xml").toStdString()}});
    fs::copy_file(TM_BINARY_DIR "/tests/sparkle_probe", bundle + "/Contents/MacOS/Probe");

    QProcess probe;
    probe.start(QString::fromStdString(bundle + "/Contents/MacOS/Probe"), {QString::fromStdString(BuiltFramework())});
    ASSERT_TRUE(testsupport::PumpUntil([&] { return probe.state() == QProcess::NotRunning; }));
    EXPECT_EQ(probe.exitCode(), 0);
    EXPECT_EQ(probe.readAllStandardOutput().toStdString(), "A newer version of Probe is available.\nProbe 1.2 is available; you have 1.1.9.\n");
    EXPECT_EQ(server.Requests(), 1);
}
