#include "ChildProcess.h"
#include "FolderWatch.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>

using namespace std::chrono_literals;
using testsupport::InotifyWatches;
using testsupport::ReadFile;
using testsupport::Report;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

struct WatchCase {
    const char *what;
    std::function<void(const std::string &folder)> action;
    FolderWatch::Result expected;
    FolderWatch::Events events = FolderWatch::Events::Entries;
};

class FolderWatchTest : public ::testing::TestWithParam<WatchCase> {};

// The watched folder holds "file" and "sub" before each action.
TEST_P(FolderWatchTest, ReportsWhatHappened) {
    TempDir dir;
    const std::string folder = dir / "watched";
    mkdir(folder.c_str(), 0700);
    WriteFile(folder + "/file", "x");
    mkdir((folder + "/sub").c_str(), 0700);

    FolderWatch watch;
    ASSERT_TRUE(watch.Open(folder, GetParam().events));
    GetParam().action(folder);
    EXPECT_EQ(watch.Wait(300ms), GetParam().expected) << GetParam().what;
}

const WatchCase kCases[] = {
    {"nothing", [](const std::string &) {}, FolderWatch::Result::TimedOut},
    {"entry added", [](const std::string &f) { WriteFile(f + "/new", ""); }, FolderWatch::Result::Changed},
    {"entry removed", [](const std::string &f) { unlink((f + "/file").c_str()); }, FolderWatch::Result::Changed},
    {"entry renamed", [](const std::string &f) { rename((f + "/file").c_str(), (f + "/other").c_str()); },
     FolderWatch::Result::Changed},
    {"entry's mode changed", [](const std::string &f) { chmod((f + "/file").c_str(), 0600); },
     FolderWatch::Result::Changed},
    // A vnode watch of a folder sees its entries, not what happens inside them.
    {"a file's contents written", [](const std::string &f) { WriteFile(f + "/file", "longer"); },
     FolderWatch::Result::TimedOut},
    // Asked for: a lock on the file that another process held goes when that one closes it.
    {"a file's contents written, closed files watched", [](const std::string &f) { WriteFile(f + "/file", "longer"); },
     FolderWatch::Result::Changed, FolderWatch::Events::EntriesAndClosedFiles},
    {"a file read, closed files watched", [](const std::string &f) { ReadFile(f + "/file"); },
     FolderWatch::Result::TimedOut, FolderWatch::Events::EntriesAndClosedFiles},
    // Asked for where a file has no other link: a write in place changes nothing else.
    {"a file's contents written, written files watched", [](const std::string &f) { WriteFile(f + "/file", "y"); },
     FolderWatch::Result::Changed, FolderWatch::Events::EntriesAndWrittenFiles},
    {"a file read, written files watched", [](const std::string &f) { ReadFile(f + "/file"); },
     FolderWatch::Result::TimedOut, FolderWatch::Events::EntriesAndWrittenFiles},
    {"inside a sub-folder", [](const std::string &f) { WriteFile(f + "/sub/deep", ""); },
     FolderWatch::Result::TimedOut},
    {"folder deleted",
     [](const std::string &f) {
         unlink((f + "/file").c_str());
         rmdir((f + "/sub").c_str());
         rmdir(f.c_str());
     },
     FolderWatch::Result::Failed},
    {"folder moved away", [](const std::string &f) { rename(f.c_str(), (f + "-moved").c_str()); },
     FolderWatch::Result::Failed},
};

INSTANTIATE_TEST_SUITE_P(Events, FolderWatchTest, ::testing::ValuesIn(kCases), [](const auto &info) {
    std::string name = info.param.what;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

TEST(FolderWatch, RefusesWhatIsNotARealFolder) {
    TempDir dir;
    mkdir((dir / "real").c_str(), 0700);
    symlink((dir / "real").c_str(), (dir / "link").c_str());
    WriteFile(dir / "file", "");
    FolderWatch watch;
    EXPECT_FALSE(watch.Open(dir / "link"));
    EXPECT_FALSE(watch.Open(dir / "file"));
    EXPECT_FALSE(watch.Open(dir / "missing"));
    EXPECT_EQ(watch.Wait(1ms), FolderWatch::Result::Failed);
}

TEST(FolderWatch, StopEndsAWaitAtOnceAndEveryLaterOne) {
    TempDir dir;
    FolderWatch watch;
    ASSERT_TRUE(watch.Open(dir.Path()));
    auto waiting = std::async(std::launch::async, [&] { return watch.Wait(10min); });
    std::this_thread::sleep_for(50ms);  // let the wait begin; a stop before it must count too
    watch.Stop();
    ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready) << "the wait did not end on Stop";
    EXPECT_EQ(waiting.get(), FolderWatch::Result::Stopped);
    EXPECT_EQ(watch.Wait(10min), FolderWatch::Result::Stopped);
}

TEST(FolderWatch, WakeEndsOneWaitAsAChange) {
    TempDir dir;
    FolderWatch watch;
    ASSERT_TRUE(watch.Open(dir.Path()));
    auto waiting = std::async(std::launch::async, [&] { return watch.Wait(10min); });
    std::this_thread::sleep_for(50ms);
    watch.Wake();
    ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready) << "the wait did not end on Wake";
    EXPECT_EQ(waiting.get(), FolderWatch::Result::Changed);
    EXPECT_TRUE(watch.TakeFolderChanged()) << "a wake may stand for any change";
    EXPECT_EQ(watch.Wait(50ms), FolderWatch::Result::TimedOut) << "one wake ends one wait";
}

TEST(FolderWatch, ABurstOfChangesIsOneChangeThenQuiet) {
    TempDir dir;
    FolderWatch watch;
    ASSERT_TRUE(watch.Open(dir.Path()));
    for (int i = 0; i < 100; ++i) WriteFile(dir / std::to_string(i), "");
    EXPECT_EQ(watch.Wait(300ms), FolderWatch::Result::Changed);
    EXPECT_EQ(watch.Wait(100ms), FolderWatch::Result::TimedOut);
}

std::set<int> Watches(const std::map<int, FolderWatch::Names> &touched) {
    std::set<int> watches;
    for (const auto &[watch, _] : touched) watches.insert(watch);
    return watches;
}

// A folder added by its open descriptor: its changes are changes, told apart by its watch and
// from those of the folder itself; its going away is no failure of the watch; closing the watch
// loses every added folder.
TEST(FolderWatch, AddedFoldersAreToldApartAndMayGoAway) {
    TempDir dir;
    mkdir((dir / "deep").c_str(), 0700);
    mkdir((dir / "deep/er").c_str(), 0700);
    FolderWatch watch;
    ASSERT_TRUE(watch.Open(dir.Path()));
    const int folder = open((dir / "deep/er").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int added = watch.AddFolder(folder);
    close(folder);  // the watch needs nothing kept open
    ASSERT_GE(added, 0);
    bool lost = true;
    EXPECT_TRUE(watch.TakeTouched(lost).empty());
    EXPECT_FALSE(lost);

    WriteFile(dir / "deep/er/new", "");
    EXPECT_EQ(watch.Wait(300ms), FolderWatch::Result::Changed);
    EXPECT_EQ(Watches(watch.TakeTouched(lost)), std::set<int>{added});
    EXPECT_FALSE(lost);
    EXPECT_FALSE(watch.TakeFolderChanged());
    WriteFile(dir / "top", "");
    EXPECT_EQ(watch.Wait(300ms), FolderWatch::Result::Changed);
    EXPECT_TRUE(watch.TakeFolderChanged());
    EXPECT_FALSE(watch.TakeFolderChanged()) << "told once";
    EXPECT_TRUE(watch.TakeTouched(lost).empty());

    unlink((dir / "deep/er/new").c_str());
    rmdir((dir / "deep/er").c_str());
    EXPECT_EQ(watch.Wait(300ms), FolderWatch::Result::Changed);
    EXPECT_EQ(Watches(watch.TakeTouched(lost)), std::set<int>{added});
    EXPECT_EQ(watch.Wait(100ms), FolderWatch::Result::TimedOut);  // still watching the folder itself

    watch.Close();
    EXPECT_TRUE(watch.TakeTouched(lost).empty());
    EXPECT_TRUE(lost);
    const int again = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(watch.AddFolder(again), -1);  // nothing to add it to
    close(again);
}

// Adds the folder by an open descriptor, as the agent does.
int Add(FolderWatch &watch, const std::string &folder,
        FolderWatch::Events events = FolderWatch::Events::Entries) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int added = watch.AddFolder(fd, events);
    close(fd);
    return added;
}

// An added folder watched for written files tells a write in place; added again for its
// entries alone, the same watch tells no more than those.
TEST(FolderWatch, AnAddedFolderTellsWrittenFilesAsAsked) {
    TempDir dir;
    mkdir((dir / "kept").c_str(), 0700);
    WriteFile(dir / "kept/file", "x");
    FolderWatch watch;
    ASSERT_TRUE(watch.Open(dir.Path()));
    const int added = Add(watch, dir / "kept", FolderWatch::Events::EntriesAndWrittenFiles);
    ASSERT_GE(added, 0);
    WriteFile(dir / "kept/file", "y");
    EXPECT_EQ(watch.Wait(300ms), FolderWatch::Result::Changed);
    bool lost = true;
    EXPECT_EQ(Watches(watch.TakeTouched(lost)), std::set<int>{added});

    EXPECT_EQ(Add(watch, dir / "kept"), added);
    WriteFile(dir / "kept/file", "z");
    EXPECT_EQ(watch.Wait(300ms), FolderWatch::Result::TimedOut);
    EXPECT_TRUE(watch.TakeTouched(lost).empty());
}

// The entries that saw something are named: a file written beside others not written (the bytes
// of those need no look), one made; past a bound, or for a change of the folder itself, any.
TEST(FolderWatch, AnAddedFolderNamesTheEntriesThatSawSomething) {
    TempDir dir;
    mkdir((dir / "kept").c_str(), 0700);
    for (const char *file : {"kept/log", "kept/big"}) WriteFile(dir / file, "x");
    FolderWatch watch;
    ASSERT_TRUE(watch.Open(dir.Path()));
    const int added = Add(watch, dir / "kept", FolderWatch::Events::EntriesAndWrittenFiles);
    ASSERT_GE(added, 0);
    const auto touched = [&] {
        EXPECT_EQ(watch.Wait(300ms), FolderWatch::Result::Changed);
        bool lost = true;
        auto all = watch.TakeTouched(lost);
        EXPECT_FALSE(lost);
        EXPECT_EQ(Watches(all), std::set<int>{added});
        return all[added];
    };

    std::ofstream(dir / "kept/log", std::ios::app) << "more";
    ReadFile(dir / "kept/big");
    WriteFile(dir / "kept/new", "");
    FolderWatch::Names names = touched();
    EXPECT_EQ(names.names, (std::set<std::string>{"log", "new"}));
    EXPECT_FALSE(names.all);
    EXPECT_FALSE(names.Has("big"));

    chmod((dir / "kept").c_str(), 0755);
    EXPECT_TRUE(touched().Has("big")) << "the folder's own change";

    for (int i = 0; i < 1000; ++i) WriteFile(dir / ("kept/" + std::to_string(i)), "");
    names = touched();
    EXPECT_TRUE(names.all) << names.names.size() << " named";
    EXPECT_TRUE(names.names.empty());
}

// Sets the limit of added folders for the test's length.
class AddedLimit {
public:
    explicit AddedLimit(size_t limit) { FolderWatch::SetAddedLimitForTesting(limit); }
    ~AddedLimit() { FolderWatch::SetAddedLimitForTesting(0); }
};

// Beyond the limit no folder is added (and none is left to the kernel), but one added before
// still answers its watch; a folder that goes, or is removed, frees its place.
TEST(FolderWatch, AddedFoldersStayWithinTheLimitAndEndWithTheirFolders) {
    TempDir dir;
    for (const char *name : {"a", "b", "c", "d"}) mkdir((dir / name).c_str(), 0700);
    const AddedLimit limit(2);
    FolderWatch watch;
    ASSERT_TRUE(watch.Open(dir.Path()));
    const int a = Add(watch, dir / "a");
    const int b = Add(watch, dir / "b");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(Add(watch, dir / "c"), -1);
    EXPECT_EQ(InotifyWatches(), 3);
    EXPECT_EQ(Add(watch, dir / "a"), a);

    rmdir((dir / "a").c_str());
    EXPECT_EQ(watch.Wait(300ms), FolderWatch::Result::Changed);
    const int c = Add(watch, dir / "c");
    EXPECT_GE(c, 0) << "the folder that went still takes a place";
    EXPECT_EQ(Add(watch, dir / "d"), -1);
    watch.RemoveFolder(c);
    EXPECT_EQ(InotifyWatches(), 2);
    EXPECT_GE(Add(watch, dir / "d"), 0);
}

// A full queue loses events: any added folder may have gone or moved away meanwhile, so none
// keeps its kernel watch, and the folder given to Open may have changed; it stays watched, and
// folders are added again.
TEST(FolderWatch, AQueueOverflowRemovesTheAddedFoldersWatches) {
    TempDir dir;
    mkdir((dir / "busy").c_str(), 0700);
    mkdir((dir / "calm").c_str(), 0700);
    WriteFile(dir / "busy/one", "");
    WriteFile(dir / "busy/two", "");
    FolderWatch watch;
    ASSERT_TRUE(watch.Open(dir.Path()));
    ASSERT_GE(Add(watch, dir / "busy"), 0);
    ASSERT_GE(Add(watch, dir / "calm"), 0);
    int queued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    // Alternating names, so that the kernel cannot merge one event into the one before.
    for (int i = 0; i <= queued; ++i) chmod((dir / (i % 2 ? "busy/one" : "busy/two")).c_str(), i % 4 < 2 ? 0600 : 0644);
    EXPECT_EQ(watch.Wait(300ms), FolderWatch::Result::Changed);
    bool lost = false;
    watch.TakeTouched(lost);
    EXPECT_TRUE(lost);
    EXPECT_TRUE(watch.TakeFolderChanged()) << "the folder itself may have changed too";
    EXPECT_EQ(InotifyWatches(), 1);

    WriteFile(dir / "calm/new", "");
    EXPECT_EQ(watch.Wait(100ms), FolderWatch::Result::TimedOut);
    const int again = Add(watch, dir / "calm");
    ASSERT_GE(again, 0);
    WriteFile(dir / "calm/newer", "");
    EXPECT_EQ(watch.Wait(300ms), FolderWatch::Result::Changed);
    EXPECT_EQ(Watches(watch.TakeTouched(lost)), std::set<int>{again});
    EXPECT_FALSE(lost);
}

// Asked for, what enters the folder is named: made there or moved in, not what changed or left
// it, nor what happened in an added folder; a closed watch may have missed some.
TEST(FolderWatch, NamesWhatEntersTheFolderWhereAsked) {
    TempDir dir;
    for (const char *folder : {"top", "top/sub"}) mkdir((dir / folder).c_str(), 0700);
    for (const char *file : {"top/old", "outside"}) WriteFile(dir / file, "");
    FolderWatch watch;
    ASSERT_TRUE(watch.Open(dir / "top"));
    ASSERT_GE(Add(watch, dir / "top/sub"), 0);
    WriteFile(dir / "top/unnamed", "");
    EXPECT_EQ(watch.Wait(300ms), FolderWatch::Result::Changed);
    bool lost = true;
    EXPECT_TRUE(watch.TakeArrivals(lost).empty()) << "named before it was asked";
    EXPECT_FALSE(lost);

    watch.NameArrivals(true);
    WriteFile(dir / "top/made", "");
    mkdir((dir / "top/folder").c_str(), 0700);
    rename((dir / "outside").c_str(), (dir / "top/moved in").c_str());
    chmod((dir / "top/old").c_str(), 0600);
    unlink((dir / "top/unnamed").c_str());
    WriteFile(dir / "top/sub/deep", "");
    EXPECT_EQ(watch.Wait(300ms), FolderWatch::Result::Changed);
    EXPECT_EQ(watch.TakeArrivals(lost), (std::set<std::string>{"folder", "made", "moved in"}));
    EXPECT_FALSE(lost);
    EXPECT_TRUE(watch.TakeArrivals(lost).empty()) << "each told once";

    watch.Close();
    watch.TakeArrivals(lost);
    EXPECT_TRUE(lost);
    ASSERT_TRUE(watch.Open(dir / "top"));
    watch.NameArrivals(false);
    WriteFile(dir / "top/later", "");
    EXPECT_EQ(watch.Wait(300ms), FolderWatch::Result::Changed);
    EXPECT_TRUE(watch.TakeArrivals(lost).empty());
    EXPECT_FALSE(lost);
}

class FolderWatchWithout : public ::testing::TestWithParam<testsupport::InotifyLimit> {};

// Where the user's watches or instances are used up (here: none may be had), the folder is looked
// at at each wait instead: its entries' changes and its going are told as a watch tells them,
// what entered it named; once a watch can be had again, it is watched, and what changed
// meanwhile is told.
TEST_P(FolderWatchWithout, TheFolderIsLookedAtUntilAWatchCanBeHad) {
    TempDir dir;
    const std::string folder = dir / "watched";
    mkdir(folder.c_str(), 0700);
    WriteFile(folder + "/file", "x");
    const Report report = testsupport::RunInChild([&] {
        if (const std::string why = testsupport::LimitInotify(GetParam(), 0); !why.empty()) return Report{{"skip", why}};
        FolderWatch watch(20ms);
        Report r;
        const auto waited = [&](const std::string &what, const std::function<void()> &action) {
            action();
            const FolderWatch::Result result = watch.Wait(300ms);
            r[what] = result == FolderWatch::Result::Changed    ? "changed"
                      : result == FolderWatch::Result::TimedOut ? "timed out"
                                                                : "failed";
        };
        r["opened"] = watch.Open(folder) ? "yes" : "no";
        watch.NameArrivals(true);
        waited("nothing", [] {});
        waited("entry added", [&] { WriteFile(folder + "/new", ""); });
        waited("entry removed", [&] { unlink((folder + "/file").c_str()); });
        waited("entry renamed", [&] { rename((folder + "/new").c_str(), (folder + "/renamed").c_str()); });
        bool lost = true;
        r["arrived"] = "";
        for (const std::string &name : watch.TakeArrivals(lost)) r["arrived"] += name + " ";
        r["watches while none may be had"] = std::to_string(InotifyWatches());
        waited("entry added as watches came back", [&] {
            testsupport::SetInotifyLimit(GetParam(), 100);
            WriteFile(folder + "/meanwhile", "");
        });
        r["watches once some may be had"] = std::to_string(InotifyWatches());
        waited("entry added once watched", [&] { WriteFile(folder + "/watched", ""); });
        testsupport::SetInotifyLimit(GetParam(), 0);
        r["opened again"] = watch.Open(folder) ? "yes" : "no";
        waited("folder moved away", [&] { rename(folder.c_str(), (folder + "-moved").c_str()); });
        return r;
    });
    if (report.contains("skip")) GTEST_SKIP() << report.at("skip");
    EXPECT_EQ(report, (Report{{"opened", "yes"},
                              {"nothing", "timed out"},
                              {"entry added", "changed"},
                              {"entry removed", "changed"},
                              {"entry renamed", "changed"},
                              {"arrived", "new renamed "},
                              {"watches while none may be had", "0"},
                              {"entry added as watches came back", "changed"},
                              {"watches once some may be had", "1"},
                              {"entry added once watched", "changed"},
                              {"opened again", "yes"},
                              {"folder moved away", "failed"}}));
}

INSTANTIATE_TEST_SUITE_P(UsedUp, FolderWatchWithout,
                         ::testing::Values(testsupport::InotifyLimit::Watches, testsupport::InotifyLimit::Instances),
                         [](const auto &info) {
                             return info.param == testsupport::InotifyLimit::Watches ? "watches" : "instances";
                         });

}  // namespace
