// The library binding end to end: background tasks run by libTrovemarkUtils.so, looked up by
// name, complete once on Qt's main loop as the task object's Completed signal; a missing
// export raises the function-not-found error and the program goes on. Also the module's small
// file functions.
#include "model/BackgroundTask.h"
#include "model/TrovemarkUtils.h"
#include "model/VolumeIterator.h"

#include "TrovemarkUtils/TrovemarkUtils.h"

#include "QtTestApplication.h"
#include "TestSupport.h"

#include <Errors.h>
#include <SoftLink.h>

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>

#include <functional>

using namespace testsupport;
using framework::FileItem;
using framework::Variant;
namespace utils = model::TrovemarkUtils;

namespace {

// The library name the soft links resolve against; ExpectNotFound checks each exception's library
// against it, and the volume test opens it directly with dlopen.
constexpr const char *kLibrary = "libTrovemarkUtils.so";

// A task class as the main window derives them; what it hears goes to a log that outlives it.
struct Log {
    // One element per Completed signal, holding its ok flag, so a second completion of the same
    // task shows up as a second element.
    std::vector<bool> completions;
    // Starts true and is ANDed on every completion, so one completion delivered off the
    // application object's thread leaves it false for good.
    bool onMainThread = true;
    // Raised by the task's destructor; the log outlives the task, so a test can see whether and
    // when the task object went away.
    int destroyed = 0;
    // Optional hook run at the end of each completion handler; empty unless a test needs to act
    // from inside the handler.
    std::function<void()> whenCompleted;
};

// Writes through a borrowed Log, so the Log must outlive the task: both the Completed handler and
// the destructor use the reference.
class LoggingTask : public model::BackgroundTask {
public:
    // The connection has this as its context object, so Qt drops it when the task is destroyed,
    // and a completion arriving after that reaches no handler.
    LoggingTask(Key key, void *handle, Log &log) : BackgroundTask(key, handle), myLog(log) {
        connect(this, &BackgroundTask::Completed, this, [this](bool ok) {
            myLog.completions.push_back(ok);
            // qApp->thread() is the thread that owns the application object, the one whose events
            // PumpUntil and PumpFor process.
            myLog.onMainThread = myLog.onMainThread && QThread::currentThread() == qApp->thread();
            if (myLog.whenCompleted) myLog.whenCompleted();
        });
    }
    ~LoggingTask() override { ++myLog.destroyed; }
    // What RecoverTrashTask.DestinationPath asks with the inherited handle.
    std::string DestinationPath() const {
        // Looks up GetPathForTrashedItem on every call and passes it the inherited myReference; a
        // null answer becomes an empty string, which is what a failed trash task yields.
        const char *path = TM_SOFT(utils::Library(), GetPathForTrashedItem)(myReference);
        return path ? path : "";
    }

private:
    Log &myLog;
};

std::shared_ptr<FileItem> Item(const std::string &path) { return std::make_shared<FileItem>(path); }

// Runs Qt's main loop until the predicate holds or the time is up.
bool PumpUntil(const std::function<bool()> &predicate) {
    // Each poll first runs pending Qt events, so queued completions are delivered before the
    // predicate is tested; WaitUntil's default time limit applies.
    return WaitUntil([&] {
        QCoreApplication::processEvents();
        return predicate();
    });
}

void PumpFor(std::chrono::milliseconds time) {
    // The predicate never holds, so events are processed for the whole time given; tests use this
    // after a first completion to catch a second one.
    WaitUntil(
        [] {
            QCoreApplication::processEvents();
            return false;
        },
        time);
}

// Passes only when operation throws FunctionNotFoundException naming both function and kLibrary; a
// normal return is reported as a failure, and any other exception leaves the test.
void ExpectNotFound(const std::function<void()> &operation, const char *function) {
    try {
        operation();
        ADD_FAILURE() << function << " was found";
    } catch (const framework::FunctionNotFoundException &e) {
        EXPECT_EQ(e.Function(), function);
        EXPECT_EQ(e.Library(), kLibrary);
    }
}

class LibraryBindingTest : public ::testing::Test {
protected:
    // Runs once before the suite's tests, so that qApp and QCoreApplication::processEvents have an
    // application object to work with.
    static void SetUpTestSuite() { testsupport::QtTestApplication(); }
    std::string Work(const std::string &name, const std::string &contents = "x") const {
        WriteFile(myHome.Home() + "/" + name, contents);
        return myHome.Home() + "/" + name;
    }
    // Puts 100 files in each numbered subfolder: with files = 300, i = 0..99 go to tree/0,
    // 100..199 to tree/1, 200..299 to tree/2. Each subfolder is made at the multiple of 100 that
    // precedes its first file; files = 0 creates nothing.
    std::string Tree(const std::string &name, int files) const {
        const std::string tree = myHome.Home() + "/" + name;
        for (int i = 0; i < files; ++i) {
            if (i % 100 == 0) MakeDirs(tree + "/" + std::to_string(i / 100));
            WriteFile(tree + "/" + std::to_string(i / 100) + "/" + std::to_string(i), "x");
        }
        return tree;
    }

    // A new fixture per test, so each test starts with its own home and an empty log.
    TempHome myHome;
    Log myLog;
};

}  // namespace

TEST_F(LibraryBindingTest, ATrashTaskCompletesOnceOnTheMainLoop) {
    const std::string path = Work("report.txt");
    auto task = model::BackgroundTask::New<LoggingTask>(utils::TrashInBackground(Item(path)), myLog);
    ASSERT_NE(task, nullptr);
    // Waits for the first completion; the extra 100 ms of events that follow give a duplicate
    // completion time to arrive before the count is checked.
    ASSERT_TRUE(PumpUntil([&] { return !myLog.completions.empty(); }));
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(myLog.completions, std::vector<bool>{true});
    EXPECT_TRUE(myLog.onMainThread);
    // Asked after completion, the task reports where the item landed in the trash's files folder.
    EXPECT_EQ(task->DestinationPath(), myHome.TrashFiles() + "/report.txt");
    EXPECT_TRUE(Exists(myHome.TrashFiles() + "/report.txt"));
    // Dropping the test's only reference must destroy the task at once: a count of 1 shows nothing
    // else kept it alive after completion.
    task.reset();
    EXPECT_EQ(myLog.destroyed, 1);
}

TEST_F(LibraryBindingTest, ADeleteTaskCompletesOnceOnTheMainLoop) {
    // 300 files spread over three subfolders, so the deletion has to be recursive.
    const std::string tree = Tree("tree", 300);
    auto task = model::BackgroundTask::New<LoggingTask>(utils::DeleteInBackground(Item(tree)), myLog);
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !myLog.completions.empty(); }));
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(myLog.completions, std::vector<bool>{true});
    EXPECT_FALSE(Exists(tree));
}

TEST_F(LibraryBindingTest, AFailedTaskCompletesWithFalse) {
    // A path that does not exist: the task still completes exactly once, with false, and has no
    // destination.
    auto task = model::BackgroundTask::New<LoggingTask>(utils::TrashInBackground(Item(myHome.Home() + "/missing")), myLog);
    ASSERT_TRUE(PumpUntil([&] { return !myLog.completions.empty(); }));
    EXPECT_EQ(myLog.completions, std::vector<bool>{false});
    EXPECT_EQ(task->DestinationPath(), "");
}

TEST_F(LibraryBindingTest, TasksStartedTogetherEachHearOnlyTheirOwn) {
    Log other;
    auto trash = model::BackgroundTask::New<LoggingTask>(utils::TrashInBackground(Item(Work("a"))), myLog);
    // Separate logs per task: each receiving exactly one completion shows that completions are
    // routed to their own task rather than broadcast.
    auto remove = model::BackgroundTask::New<LoggingTask>(utils::DeleteInBackground(Item(Work("b"))), other);
    ASSERT_TRUE(PumpUntil([&] { return !myLog.completions.empty() && !other.completions.empty(); }));
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(myLog.completions.size(), 1u);
    EXPECT_EQ(other.completions.size(), 1u);
}

TEST_F(LibraryBindingTest, ATaskLetGoBeforeItsCompletionWaitsAndNeverCompletes) {
    // 2000 files across 20 subfolders make the work long enough that the reset comes before the
    // completion.
    const std::string tree = Tree("tree", 2000);
    auto task = model::BackgroundTask::New<LoggingTask>(utils::DeleteInBackground(Item(tree)), myLog);
    ASSERT_NE(task, nullptr);
    task.reset();  // waits for the work
    // The tree is already gone when reset returns, and no completion is delivered later, even with
    // events processed.
    EXPECT_FALSE(Exists(tree));
    EXPECT_EQ(myLog.destroyed, 1);
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(myLog.completions.empty());
}

TEST_F(LibraryBindingTest, ACompletedHandlerMayLetItsOwnTaskGo) {
    auto task = model::BackgroundTask::New<LoggingTask>(utils::DeleteInBackground(Item(Work("x"))), myLog);
    int destroyedDuringHandler = -1;
    // The handler drops the owner's pointer from inside Completed; the task object must survive
    // until the handler returns.
    myLog.whenCompleted = [&] {
        task.reset();  // the last reference held by the owner
        destroyedDuringHandler = myLog.destroyed;
    };
    ASSERT_TRUE(PumpUntil([&] { return !myLog.completions.empty(); }));
    EXPECT_EQ(destroyedDuringHandler, 0);  // still held by the callback while the handler ran
    EXPECT_EQ(myLog.destroyed, 1);  // and gone, with its library task, right after
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(myLog.completions.size(), 1u);
}

TEST_F(LibraryBindingTest, CompletionsForNoObjectAreDropped) {
    auto task = model::BackgroundTask::New<LoggingTask>(utils::TrashInBackground(Item(Work("a"))), myLog);
    int unknown = 0;
    // A pointer that belongs to no task: Callback must ignore it rather than signal the live task,
    // which later still gets exactly one completion of its own.
    model::BackgroundTask::Callback(&unknown, true);
    EXPECT_TRUE(myLog.completions.empty());
    ASSERT_TRUE(PumpUntil([&] { return !myLog.completions.empty(); }));
    EXPECT_EQ(myLog.completions.size(), 1u);
}

TEST_F(LibraryBindingTest, NoHandleNoTaskObject) {
    // A null handle yields no task object at all, and a null item makes both starters throw
    // NilObjectException.
    EXPECT_EQ(model::BackgroundTask::New<LoggingTask>(nullptr, myLog), nullptr);
    EXPECT_THROW(utils::TrashInBackground(nullptr), framework::NilObjectException);
    EXPECT_THROW(utils::DeleteInBackground(nullptr), framework::NilObjectException);
}

TEST_F(LibraryBindingTest, AMissingExportRaisesAndTheProgramGoesOn) {
    {
        // The export stays unfindable while hidden is in scope; each block's end makes it findable
        // again.
        framework::HiddenFunction hidden(kLibrary, "TrashItemInBackground");
        // The export is looked up before the item: its absence is what is reported.
        ExpectNotFound([] { utils::TrashInBackground(nullptr); }, "TrashItemInBackground");
        // The lookup fails before any work starts, so the file written here is still present
        // afterwards.
        ExpectNotFound([&] { utils::TrashInBackground(Item(Work("kept"))); }, "TrashItemInBackground");
    }
    EXPECT_TRUE(Exists(myHome.Home() + "/kept"));
    {
        framework::HiddenFunction hidden(kLibrary, "DeleteDirectoryInBackground");
        ExpectNotFound([&] { utils::DeleteInBackground(Item(Work("kept"))); }, "DeleteDirectoryInBackground");
    }
    {
        framework::HiddenFunction hidden(kLibrary, "DeleteDirectory");
        ExpectNotFound([&] { utils::DeleteRecursively(QString::fromStdString(Work("kept"))); }, "DeleteDirectory");
    }
    {
        framework::HiddenFunction hidden(kLibrary, "VolumeIteratorCreate");
        // Constructing a VolumeIterator is enough to look up VolumeIteratorCreate.
        ExpectNotFound([] { model::VolumeIterator volumes; }, "VolumeIteratorCreate");
    }
    {
        // A task whose DestroyTask is missing goes quietly; its completion finds no object.
        auto task = model::BackgroundTask::New<LoggingTask>(utils::DeleteInBackground(Item(Work("gone"))), myLog);
        // Hidden after the task was made, so only its destruction is affected: the C++ destructor
        // still runs, and no completion follows.
        framework::HiddenFunction hidden(kLibrary, "DestroyTask");
        task.reset();
        EXPECT_EQ(myLog.destroyed, 1);
        PumpFor(std::chrono::milliseconds(200));
        EXPECT_TRUE(myLog.completions.empty());
    }
    // And the library serves as before.
    auto task = model::BackgroundTask::New<LoggingTask>(utils::TrashInBackground(Item(Work("kept"))), myLog);
    ASSERT_TRUE(PumpUntil([&] { return !myLog.completions.empty(); }));
    EXPECT_EQ(myLog.completions, std::vector<bool>{true});
}

TEST_F(LibraryBindingTest, DeleteRecursivelyDeletesNow) {
    const std::string tree = Tree("tree", 150);
    // Synchronous: the tree is gone as soon as the call returns, without any events being
    // processed.
    utils::DeleteRecursively(QString::fromStdString(tree));
    EXPECT_FALSE(Exists(tree));
}

TEST_F(LibraryBindingTest, AVolumeIteratorWalksWhatTheLibraryWalks) {
    // The library's own answers, walked through its exports without this binding.
    void *library = dlopen(kLibrary, RTLD_NOW);
    ASSERT_NE(library, nullptr);
    auto *create = reinterpret_cast<decltype(&VolumeIteratorCreate)>(dlsym(library, "VolumeIteratorCreate"));
    auto *next = reinterpret_cast<decltype(&VolumeIteratorNext)>(dlsym(library, "VolumeIteratorNext"));
    auto *path = reinterpret_cast<decltype(&VolumeIteratorGetVolumePath)>(dlsym(library, "VolumeIteratorGetVolumePath"));
    auto *close = reinterpret_cast<decltype(&VolumeIteratorClose)>(dlsym(library, "VolumeIteratorClose"));
    // The expected list comes from the library's own iterator, walked to its end and then closed.
    std::vector<QString> expected;
    void *iterator = create();
    while (next(iterator)) expected.push_back(QString::fromUtf8(path(iterator)));
    close(iterator);

    std::vector<QString> walked;
    model::VolumeIterator volumes;
    // Retrieve advances to the next volume and answers false at the end; after the end it keeps
    // answering false.
    while (volumes.Retrieve()) {
        walked.push_back(volumes.VolumePath());
        EXPECT_LT(volumes.VolumeRefNum(), 0);
    }
    EXPECT_EQ(walked, expected);
    EXPECT_FALSE(volumes.Retrieve());
}

TEST(TrovemarkUtils, CompareForSorting) {
    struct Case {
        Variant a, b;
        int32_t order;
    };
    // Results are -1, 0 or 1. Absent sorts before numbers and numbers before texts; 2.5 is greater
    // than 2; two 64-bit values that become the same double still compare exactly; case is ignored
    // in texts; NaN against 1.0 gives 0.
    const Case cases[] = {
        {int32_t{1}, int32_t{2}, -1},
        {int32_t{2}, int32_t{2}, 0},
        {int32_t{3}, int32_t{2}, 1},
        {2.5, int32_t{2}, 1},
        {int64_t{1} << 60, (int64_t{1} << 60) + 1, -1},  // beyond a double's precision
        {"apple", "Banana", -1},  // texts without regard to case
        {"ITEM", "item", 0},
        {Variant(), int32_t{0}, -1},  // nothing first, then numbers, then texts
        {"1", int32_t{2}, 1},
        {std::nan(""), 1.0, 0},  // no order
    };
    for (const Case &c : cases) EXPECT_EQ(utils::CompareForSorting(c.a, c.b), c.order);
}

TEST(TrovemarkUtils, ItemsFolderFor) {
    TempDir volume;
    // Without a ".Trovemark" folder on the volume there is no items folder; once it exists, the
    // items folder is ".Trovemark/<uid>", with the uid in decimal, as UserIDText also gives.
    EXPECT_EQ(utils::ItemsFolderFor(Item(volume.Path())), nullptr);  // no ".Trovemark"
    MakeDirs(volume / ".Trovemark");
    const auto items = utils::ItemsFolderFor(Item(volume.Path()));
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->NativePath(), volume / (".Trovemark/" + std::to_string(getuid())));
    EXPECT_FALSE(items->Exists());  // answered whether or not it exists
    EXPECT_THROW(utils::ItemsFolderFor(nullptr), framework::NilObjectException);
    EXPECT_EQ(utils::UserIDText(), QString::number(getuid()));
}

TEST(TrovemarkUtils, PathToFolderItemNeverRaises) {
    // A trailing slash is dropped; empty, relative and embedded-NUL paths, and any format other
    // than kPOSIXPath, give null instead of throwing.
    EXPECT_EQ(utils::PathToFolderItem("/media/usb/", FileItem::kPOSIXPath)->NativePath(), "/media/usb");
    for (const QString &path : {QString(), QString("relative"), QString("/a") + QChar(0) + "b"})
        EXPECT_EQ(utils::PathToFolderItem(path, FileItem::kPOSIXPath), nullptr) << path.toStdString();
    EXPECT_EQ(utils::PathToFolderItem("/media/usb", 0), nullptr);
}

TEST_F(LibraryBindingTest, IconForFile) {
    const QImage icon = utils::IconForFile(Item(Work("notes.txt")));
    // The icon comes back at 16 by 16 pixels; a null item throws NilObjectException.
    EXPECT_EQ(icon.size(), QSize(16, 16));
    EXPECT_THROW(utils::IconForFile(nullptr), framework::NilObjectException);
}
