// The library as the main application uses it: loaded by name, every export looked up by
// name, completions delivered by the main run loop.
#include <CoreFoundation/CoreFoundation.h>

#include "ChildProcess.h"
#include "TestSupport.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

using namespace testsupport;

namespace {

using Callback = void (*)(void *task, Boolean ok);

// One function pointer per export, each filled by name in SetUpTestSuite; task and iterator
// handles are opaque void pointers.
struct Exports {
    Boolean (*TrashItem)(const char *);
    Boolean (*MoveItem)(const char *, const char *);
    void (*DeleteDirectory)(const char *);
    void *(*TrashItemInBackground)(const char *, Callback);
    void *(*MoveItemInBackground)(const char *, const char *, Callback);
    void *(*DeleteDirectoryInBackground)(const char *, Callback);
    void (*DestroyTask)(void *);
    const char *(*GetPathForTrashedItem)(void *);
    SInt32 (*GetErrorForTrashedItem)(void *);
    void *(*VolumeIteratorCreate)();
    Boolean (*VolumeIteratorNext)(void *);
    const char *(*VolumeIteratorGetVolumePath)(void *);
    SInt32 (*VolumeIteratorGetVolumeRefNum)(void *);
    void (*VolumeIteratorClose)(void *);
};

// One delivery of a callback, with the thread it came on, so tests can check count, task, result
// and thread.
struct Completion {
    void *task;
    bool ok;
    bool onMainThread;
};

// Globals, because Completed is a plain function pointer with no context argument; SetUp resets
// them before each test.
Exports gLib;
bool gLoaded = false;
pthread_t gMainThread;
std::vector<Completion> gCompletions;
// When set, Completed destroys the task from inside that task's own callback.
bool gDestroyInCallback = false;

// onMainThread compares the calling thread with the one SetUp stored, the thread whose run loop
// the tests pump.
void Completed(void *task, Boolean ok) {
    gCompletions.push_back({task, ok != 0, pthread_equal(pthread_self(), gMainThread) != 0});
    if (gDestroyInCallback) gLib.DestroyTask(task);
}

// Runs the main run loop in the mode until the predicate holds or the time is up.
bool PumpUntil(const std::function<bool()> &predicate, CFRunLoopMode mode = kCFRunLoopDefaultMode,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        // At the timeout the predicate is checked once more, so a condition that came true during
        // the last run of the loop still counts.
        if (std::chrono::steady_clock::now() >= end) return predicate();
        // Each pass runs the loop at most 20 ms and returns once a source is handled, so the
        // predicate is checked again soon after each delivery.
        CFRunLoopRunInMode(mode, 0.02, true);
    }
    return true;
}

// The predicate never holds, so this pumps for the whole time; used to catch a delivery that would
// come after the expected ones.
void PumpFor(std::chrono::milliseconds time, CFRunLoopMode mode = kCFRunLoopDefaultMode) {
    PumpUntil([] { return false; }, mode, time);
}

class ExportsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // RTLD_LOCAL keeps the library's symbols out of the global namespace, so every export must
        // be reached through dlsym by its name.
        void *library = dlopen("libTrovemarkUtils.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        // The cast targets the pointer's own type, taken from the reference; an ASSERT here
        // returns only from the lambda, so every missing export is reported, not just the first.
        const auto bind = [&](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            ASSERT_NE(function, nullptr) << name << " is not exported";
        };
#define BIND(name) bind(gLib.name, #name)
        BIND(TrashItem), BIND(MoveItem), BIND(DeleteDirectory);
        BIND(TrashItemInBackground), BIND(MoveItemInBackground), BIND(DeleteDirectoryInBackground);
        BIND(DestroyTask), BIND(GetPathForTrashedItem), BIND(GetErrorForTrashedItem);
        BIND(VolumeIteratorCreate), BIND(VolumeIteratorNext), BIND(VolumeIteratorGetVolumePath);
        BIND(VolumeIteratorGetVolumeRefNum), BIND(VolumeIteratorClose);
#undef BIND
        // gLoaded records the outcome, so each test's SetUp stops at once instead of calling
        // through a null pointer.
        gLoaded = !HasFailure();
    }
    void SetUp() override {
        ASSERT_TRUE(gLoaded) << "the library or one of its exports did not load";
        gMainThread = pthread_self();
        // Completions of one test must never count toward the next.
        gCompletions.clear();
        gDestroyInCallback = false;
    }
    // Writes the item in the temporary home and answers its full path.
    std::string Item(const std::string &name, const std::string &contents = "x") {
        WriteFile(myHome.Home() + "/" + name, contents);
        return myHome.Home() + "/" + name;
    }

    TempHome myHome;
};

TEST_F(ExportsTest, ATrashTaskCompletesOnceOnTheMainThread) {
    void *task = gLib.TrashItemInBackground(Item("report.txt").c_str(), Completed);
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(PumpUntil([] { return !gCompletions.empty(); }));
    // The extra pumping gives a second delivery a chance to arrive, so a count of one means
    // exactly once.
    PumpFor(std::chrono::milliseconds(100));
    ASSERT_EQ(gCompletions.size(), 1u);
    EXPECT_EQ(gCompletions[0].task, task);
    EXPECT_TRUE(gCompletions[0].ok);
    EXPECT_TRUE(gCompletions[0].onMainThread);
    // The path the task answers is the item's place in the temporary home's Trash, under its own
    // name.
    EXPECT_EQ(std::string(gLib.GetPathForTrashedItem(task)), myHome.TrashFiles() + "/report.txt");
    EXPECT_TRUE(Exists(myHome.TrashFiles() + "/report.txt"));
    gLib.DestroyTask(task);
}

TEST_F(ExportsTest, AFailedTrashTaskCompletesWithFalseAndNoPath) {
    void *task = gLib.TrashItemInBackground((myHome.Home() + "/missing").c_str(), Completed);
    ASSERT_TRUE(PumpUntil([] { return !gCompletions.empty(); }));
    EXPECT_FALSE(gCompletions[0].ok);
    // A failed trash task answers an empty path, not null; null is for tasks that are not trash
    // tasks.
    EXPECT_EQ(std::string(gLib.GetPathForTrashedItem(task)), "");
    EXPECT_EQ(gLib.GetErrorForTrashedItem(task), -43) << "fnfErr";
    gLib.DestroyTask(task);
}

// As an ordinary user, whom root's exemptions do not cover: a folder of the user's own goes to
// the Trash whatever its mode and keeps that mode there, read-only folders inside it too; what
// cannot go says why, and keeps its mode where it stays.
TEST_F(ExportsTest, AnOrdinaryUsersFoldersGoWhateverTheirModeAndWhatStaysSaysWhy) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become a throw-away user and to make another user's folder";
    constexpr unsigned kUser = 61977;  // no account of the machine's
    const std::string home = myHome.Home();
    const struct {
        const char *name;
        mode_t mode;   // of the folder at the top; "inside" and "both" make its inner folder 0555
        bool others;   // made by root, not the user's
        SInt32 error;  // what the move answers
    } cases[] = {
        {"read-only", 0555, false, 0},
        {"no access", 0000, false, 0},
        {"read-only inside", 0755, false, 0},
        {"read-only both", 0555, false, 0},
        {"someone else's", 0755, true, -54},  // permErr
        {"missing", 0755, false, -43},         // fnfErr
    };
    for (const auto &c : cases) {
        // The missing case is never made, so trashing it must fail.
        if (std::string(c.name) == "missing") continue;
        MakeDirs(home + "/" + c.name + "/inner");
        WriteFile(home + "/" + c.name + "/inner/file", c.name);
    }
    const std::string user = std::to_string(kUser);
    // The whole home goes to the throw-away user first, then the someone else's folder goes back
    // to root, so it alone is not the user's.
    ASSERT_EQ(testsupport::Run({"chown", "-R", user + ":" + user, home}).status, 0);
    ASSERT_EQ(testsupport::Run({"chown", "-R", "0:0", home + "/someone else's"}).status, 0);
    const Report report = RunInChild([&] {
        BecomeUser(kUser, kUser);
        Report r;
        for (const auto &c : cases) {
            const std::string path = home + "/" + c.name;
            // The inner folder is changed before its top folder: once a top folder is 0000 the
            // user could no longer reach what is inside it.
            if (std::string(c.name).find("inside") != std::string::npos ||
                std::string(c.name).find("both") != std::string::npos)
                chmod((path + "/inner").c_str(), 0555);
            // The user cannot change the mode of root's folder, so it keeps the 0755 the test
            // expects it to have.
            if (!c.others) chmod(path.c_str(), c.mode);
        }
        std::vector<void *> tasks;
        // All tasks start before any pumping, so they run together; results are later read by
        // index, in the order of cases.
        for (const auto &c : cases) tasks.push_back(gLib.TrashItemInBackground((home + "/" + c.name).c_str(), Completed));
        // No ASSERT on this wait: a timeout shows as wrong values in the report rather than
        // stopping the child.
        PumpUntil([&] { return gCompletions.size() == tasks.size(); });
        for (size_t i = 0; i < tasks.size(); ++i) {
            const std::string name = cases[i].name;
            r[name + " error"] = std::to_string(gLib.GetErrorForTrashedItem(tasks[i]));
            const std::string where = std::string(gLib.GetPathForTrashedItem(tasks[i]));
            r[name + " path"] = where;
            struct stat st;
            // Where the item stayed, its mode is read in the home; where it moved, in the Trash.
            const std::string now = where.empty() ? home + "/" + name : where;
            // lstat does not follow a link; the mode is masked to permission and special bits and
            // sent as decimal text, which the check compares with std::to_string(c.mode).
            r[name + " mode"] = lstat(now.c_str(), &st) == 0 ? std::to_string(st.st_mode & 07777) : "none";
            r[name + " inner"] = lstat((now + "/inner").c_str(), &st) == 0 ? std::to_string(st.st_mode & 07777) : "none";
            gLib.DestroyTask(tasks[i]);
        }
        return r;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    const std::string trash = myHome.TrashFiles();
    for (const auto &c : cases) {
        const std::string name = c.name;
        SCOPED_TRACE(name);
        EXPECT_EQ(report.at(name + " error"), std::to_string(c.error));
        EXPECT_EQ(report.at(name + " path"), c.error ? "" : trash + "/" + name);
        if (name == "missing") continue;
        EXPECT_EQ(report.at(name + " mode"), std::to_string(c.mode)) << "its own mode, moved or not";
        const bool readOnlyInside = name.find("inside") != std::string::npos || name.find("both") != std::string::npos;
        // A 0000 folder cannot be searched, so its inner folder reads as none; every other inner
        // folder is expected at 0755 unless the case made it 0555.
        EXPECT_EQ(report.at(name + " inner"), c.mode == 0000 ? "none" : std::to_string(readOnlyInside ? 0555 : 0755));
    }
    EXPECT_TRUE(Exists(trash + "/read-only/inner/file"));
    EXPECT_TRUE(Exists(home + "/someone else's/inner/file"));
}

TEST_F(ExportsTest, ATaskDestroyedBeforeDeliveryNeverCompletes) {
    void *task = gLib.TrashItemInBackground(Item("item").c_str(), Completed);
    // The work is seen done on disk without pumping the run loop, so its completion has not been
    // delivered yet when the task is destroyed.
    ASSERT_TRUE(WaitUntil([&] { return Exists(myHome.TrashFiles() + "/item"); }));
    gLib.DestroyTask(task);
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(gCompletions.empty());
}

// 3000 files in 30 folders keep the worker busy, so DestroyTask is called while the deletion is
// still running.
TEST_F(ExportsTest, DestroyingARunningTaskWaitsForItsWork) {
    const std::string tree = myHome.Home() + "/tree";
    for (int i = 0; i < 3000; ++i) {
        if (i % 100 == 0) MakeDirs(tree + "/" + std::to_string(i / 100));
        WriteFile(tree + "/" + std::to_string(i / 100) + "/" + std::to_string(i), "x");
    }
    void *task = gLib.DeleteDirectoryInBackground(tree.c_str(), Completed);
    ASSERT_NE(task, nullptr);
    gLib.DestroyTask(task);
    // The tree is already gone when DestroyTask returns, so it waited for the work; pumping
    // afterwards shows no completion was left queued.
    EXPECT_FALSE(Exists(tree));
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(gCompletions.empty());
}

TEST_F(ExportsTest, ACallbackMayDestroyItsTask) {
    gDestroyInCallback = true;
    // Deleting a missing folder finishes quickly, and the callback destroys the task while it is
    // being delivered.
    void *task = gLib.DeleteDirectoryInBackground((myHome.Home() + "/missing").c_str(), Completed);
    ASSERT_TRUE(PumpUntil([] { return !gCompletions.empty(); }));
    PumpFor(std::chrono::milliseconds(100));
    ASSERT_EQ(gCompletions.size(), 1u);
    EXPECT_EQ(gCompletions[0].task, task);
    EXPECT_TRUE(gCompletions[0].ok);  // a delete task always succeeds
}

// Four tasks of three kinds start before any pumping; only the move of a missing item, index 3,
// fails.
TEST_F(ExportsTest, TasksStartedTogetherEachCompleteOnce) {
    MakeDirs(myHome.Home() + "/to");
    std::vector<void *> tasks = {
        gLib.TrashItemInBackground(Item("a").c_str(), Completed),
        gLib.MoveItemInBackground(Item("b").c_str(), (myHome.Home() + "/to").c_str(), Completed),
        gLib.DeleteDirectoryInBackground(Item("c").c_str(), Completed),
        gLib.MoveItemInBackground((myHome.Home() + "/missing").c_str(), (myHome.Home() + "/to").c_str(), Completed),
    };
    // At least four rather than exactly four, so an extra delivery also ends the wait and is then
    // caught by the exact count below.
    ASSERT_TRUE(PumpUntil([] { return gCompletions.size() >= 4; }));
    PumpFor(std::chrono::milliseconds(100));
    ASSERT_EQ(gCompletions.size(), 4u);
    for (size_t i = 0; i < tasks.size(); ++i) {
        // Completions may arrive in any order, so each task's delivery is found by its handle.
        const auto found = std::find_if(gCompletions.begin(), gCompletions.end(),
                                        [&](const Completion &c) { return c.task == tasks[i]; });
        ASSERT_NE(found, gCompletions.end()) << "task " << i;
        EXPECT_EQ(found->ok, i != 3) << "task " << i;
        EXPECT_TRUE(found->onMainThread);
    }
    EXPECT_TRUE(Exists(myHome.Home() + "/to/b"));
    EXPECT_FALSE(Exists(myHome.Home() + "/c"));
    EXPECT_EQ(gLib.GetPathForTrashedItem(tasks[2]), nullptr);  // not a trash task
    for (void *task : tasks) gLib.DestroyTask(task);
}

TEST_F(ExportsTest, CompletionsWaitWhileTheMainLoopRunsInAnotherMode) {
    void *task = gLib.TrashItemInBackground(Item("item").c_str(), Completed);
    ASSERT_TRUE(WaitUntil([&] { return Exists(myHome.TrashFiles() + "/item"); }));
    // The custom mode is not the default mode, so nothing may be delivered while only it runs; the
    // default mode then delivers.
    PumpFor(std::chrono::milliseconds(200), CFSTR("com.quorvex.Trovemark.modal"));
    EXPECT_TRUE(gCompletions.empty());
    EXPECT_TRUE(PumpUntil([] { return !gCompletions.empty(); }));
    gLib.DestroyTask(task);
}

TEST_F(ExportsTest, NullArgumentsAreRefused) {
    const std::string item = Item("item");
    EXPECT_EQ(gLib.TrashItemInBackground(nullptr, Completed), nullptr);
    EXPECT_EQ(gLib.TrashItemInBackground(item.c_str(), nullptr), nullptr);
    EXPECT_EQ(gLib.MoveItemInBackground(nullptr, "/tmp", Completed), nullptr);
    EXPECT_EQ(gLib.MoveItemInBackground(item.c_str(), nullptr, Completed), nullptr);
    EXPECT_EQ(gLib.MoveItemInBackground(item.c_str(), "/tmp", nullptr), nullptr);
    EXPECT_EQ(gLib.DeleteDirectoryInBackground(nullptr, Completed), nullptr);
    EXPECT_EQ(gLib.DeleteDirectoryInBackground(item.c_str(), nullptr), nullptr);
    EXPECT_EQ(gLib.GetPathForTrashedItem(nullptr), nullptr);
    EXPECT_EQ(gLib.GetErrorForTrashedItem(nullptr), -50);  // paramErr
    // Void exports given null must simply return; reaching the checks below shows they did.
    gLib.DestroyTask(nullptr);
    EXPECT_FALSE(gLib.TrashItem(nullptr));
    EXPECT_FALSE(gLib.MoveItem(nullptr, "/tmp"));
    EXPECT_FALSE(gLib.MoveItem(item.c_str(), nullptr));
    gLib.DeleteDirectory(nullptr);
    EXPECT_FALSE(gLib.VolumeIteratorNext(nullptr));
    EXPECT_EQ(gLib.VolumeIteratorGetVolumePath(nullptr), nullptr);
    EXPECT_EQ(gLib.VolumeIteratorGetVolumeRefNum(nullptr), 0);
    gLib.VolumeIteratorClose(nullptr);
    // Pumping shows no refused call queued a completion, and the item still existing shows none of
    // them touched it.
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(gCompletions.empty());
    EXPECT_TRUE(Exists(item));
}

TEST_F(ExportsTest, TheSynchronousExportsWork) {
    MakeDirs(myHome.Home() + "/to/tree/inner");
    EXPECT_TRUE(gLib.TrashItem(Item("trashed").c_str()));
    EXPECT_TRUE(Exists(myHome.TrashFiles() + "/trashed"));
    EXPECT_FALSE(gLib.TrashItem((myHome.Home() + "/missing").c_str()));
    EXPECT_TRUE(gLib.MoveItem(Item("moved").c_str(), (myHome.Home() + "/to").c_str()));
    // The second item named moved is refused, because to/moved is already there from the first
    // move.
    EXPECT_FALSE(gLib.MoveItem(Item("moved").c_str(), (myHome.Home() + "/to").c_str()));
    // Deletes the folder itself along with the moved item and the empty folders inside it.
    gLib.DeleteDirectory((myHome.Home() + "/to").c_str());
    EXPECT_FALSE(Exists(myHome.Home() + "/to"));
}

TEST_F(ExportsTest, AWorkerThatCannotStartGivesNoTask) {
    if (geteuid() != 0) GTEST_SKIP() << "limiting threads for another user needs root";
    const std::string item = Item("item");
    // No new thread for a user already at its limit of processes (root is exempt).
    const Report report = RunInChild([&] {
        const rlimit none{0, 0};
        // The limit is set while still root, before BecomeUser, so the user then may start no new
        // thread at all.
        setrlimit(RLIMIT_NPROC, &none);
        BecomeUser(65534, 65534);
        Report r;
        r["task"] = gLib.TrashItemInBackground(item.c_str(), Completed) ? "started" : "null";
        PumpFor(std::chrono::milliseconds(100));
        r["completions"] = std::to_string(gCompletions.size());
        return r;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    // A null task, no completion and the item still in place show a start that failed left nothing
    // half done.
    EXPECT_EQ(report.at("task"), "null");
    EXPECT_EQ(report.at("completions"), "0");
    EXPECT_TRUE(Exists(item));
}

}  // namespace
