// The user's processes from /proc, and application bundles started detached.
#include "BundleLaunch.h"
#include "ProcessMBS.h"
#include "SleepingProcess.h"

#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace processes;
using namespace testsupport;

namespace {

// The user id the root-only test runs its foreign sleeper as; its entry must report the same
// realUID.
constexpr uid_t kNobody = 65534;

// The pids of the walk's processes of that name; a walk over all the user's processes, or
// over those of that name alone.
std::vector<pid_t> PidsNamed(const std::string &name, bool walkOnlyThose = false) {
    std::vector<pid_t> pids;
    ProcessMBS walker(walkOnlyThose ? name : std::string());
    walker.GetFirstProcess();
    // The walk is already on its first process; continue in a do-while jumps to the condition, so
    // GetNextProcess still runs. On an empty walk Name() is empty and matches nothing.
    do {
        if (walker.Name() != name) continue;
        // A process that ended between the listing and this open is left out.
        if (const auto process = walker.OpenProcess()) pids.push_back(process->Pid());
    } while (walker.GetNextProcess());
    return pids;
}

// A name no other test's process has.
std::string UniqueName(const std::string &prefix) { return prefix + std::to_string(getpid()); }

TEST(ProcessMBSTest, TheWalkSeesTheUsersRunningProcessesByName) {
    const std::string name = UniqueName("tmWalk");
    // The "x" sibling checks that names match whole, not by prefix; a name like "tmWalk4321" stays
    // within the 15 bytes comm keeps.
    SleepingProcess first(name), second(name), other(name + "x");
    for (const bool walkOnlyThose : {false, true}) {
        SCOPED_TRACE(walkOnlyThose ? "walk of that name" : "walk of all");
        EXPECT_EQ(PidsNamed(name, walkOnlyThose), (std::vector<pid_t>{first.Pid(), second.Pid()}));
    }

    // Killed but not reaped: first stays a zombie until the destructor reaps it, so the walk must
    // leave it out by its state.
    kill(first.Pid(), SIGKILL);
    // IsAlive peeks with WNOWAIT, so this waits for the exit without reaping it.
    ASSERT_TRUE(WaitUntil([&] { return !first.IsAlive(); }));
    for (const bool walkOnlyThose : {false, true}) {
        SCOPED_TRACE(walkOnlyThose ? "walk of that name" : "walk of all");
        EXPECT_EQ(PidsNamed(name, walkOnlyThose), std::vector<pid_t>{second.Pid()})
            << "an exited process, not yet reaped, is not running";
    }
}

TEST(ProcessMBSTest, ANameIsReadWholeWithBlanksAndParentheses) {
    // "tm (a) b) " is 10 bytes and the pid modulo 1000 adds at most 3 digits, 13 in all, under
    // comm's 15-byte limit; the stat name must be read up to the last ')'.
    const std::string name = "tm (a) b) " + std::to_string(getpid() % 1000);
    SleepingProcess sleeper(name);
    const auto entry = ReadProcessEntry(sleeper.Pid());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, name);
    EXPECT_EQ(entry->realUID, getuid());
    EXPECT_FALSE(entry->ended);
    EXPECT_EQ(PidsNamed(name), std::vector<pid_t>{sleeper.Pid()});
}

TEST(ProcessMBSTest, AnotherUsersProcessIsNeitherSeenNorOpened) {
    if (getuid() != 0) GTEST_SKIP() << "running a process as another user needs root";
    const std::string name = UniqueName("tmOther");
    // Same name as a process of ours would have, but another real user.
    SleepingProcess foreign(name, {.user = kNobody});
    EXPECT_TRUE(PidsNamed(name).empty());
    const auto entry = ReadProcessEntry(foreign.Pid());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->realUID, kNobody);
    EXPECT_FALSE(Process::Open(*entry)) << "not ours";
    // Refusing to open must not have touched the process.
    EXPECT_TRUE(foreign.IsAlive());
}

TEST(ProcessMBSTest, QuitProcessAsksTheCurrentProcessToQuit) {
    const std::string name = UniqueName("tmQuit");
    SleepingProcess sleeper(name);
    ProcessMBS walker;
    walker.GetFirstProcess();
    while (walker.Name() != name) ASSERT_TRUE(walker.GetNextProcess());
    EXPECT_EQ(walker.QuitProcess(), 0);
    const auto status = sleeper.WaitForExit();
    ASSERT_TRUE(status);
    // The sleeper does not ignore SIGTERM, so its default action ends it.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
}

TEST(ProcessMBSTest, PastTheLastProcessThereIsNoneToNameOrQuit) {
    ProcessMBS walker;
    walker.GetFirstProcess();
    while (walker.GetNextProcess()) {
    }
    // Past the end the walk stays there.
    EXPECT_FALSE(walker.GetNextProcess());
    EXPECT_EQ(walker.Name(), "");
    EXPECT_EQ(walker.QuitProcess(), ESRCH);
    EXPECT_FALSE(walker.OpenProcess());
}

TEST(ProcessTest, AnEntryOpensOnlyWhileItsPidStillNamesThatProcess) {
    SleepingProcess sleeper(UniqueName("tmOpen"));
    const auto entry = ReadProcessEntry(sleeper.Pid());
    ASSERT_TRUE(entry);
    ProcessEntry taken = *entry;
    // A later start time is what a new process on the same pid would show.
    taken.startTime += 1;  // as when the pid was given to a process started later
    EXPECT_FALSE(Process::Open(taken));

    auto process = Process::Open(*entry);
    ASSERT_TRUE(process);
    // The sleeper runs 60 seconds, so 50 ms passes without an exit.
    EXPECT_FALSE(process->WaitForExit(std::chrono::milliseconds(50)));
    EXPECT_TRUE(process->Signal(SIGKILL));
    EXPECT_TRUE(process->WaitForExit(std::chrono::seconds(10)));
    // Reaped, the pid no longer has a /proc entry, so the entry cannot be opened again.
    ASSERT_TRUE(sleeper.WaitForExit());
    EXPECT_FALSE(Process::Open(*entry)) << "gone";
}

class BundleLaunchTest : public ::testing::Test {
protected:
    // Name.app whose program notes its process and session ids beside itself.
    std::string MakeBundle(const std::string &name, const std::string &identifier, const std::string &executable) {
        const std::string bundle = folder / name;
        MakeDirs(bundle + "/Contents/MacOS");
        WriteFile(bundle + "/Contents/Info.plist",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>CFBundleIdentifier</key><string>" + identifier + "</string>"
                  "<key>CFBundleExecutable</key><string>" + executable + "</string></dict></plist>\n");
        const std::string program = bundle + "/Contents/MacOS/" + executable;
        // Fields 1 and 6 of stat are the pid and the session id; "Run" has no blanks, so the word
        // split keeps that numbering.
        WriteFile(program, "#!/bin/sh\nset -- $(cat /proc/$$/stat)\necho \"$1 $6\" > \"$(dirname \"$0\")/ran\"\n");
        // Executable, or the launch could not run it.
        chmod(program.c_str(), 0755);
        return bundle;
    }

    TempDir folder;
};

TEST_F(BundleLaunchTest, ABundleStartsDetachedInASessionOfItsOwn) {
    const std::string bundle = MakeBundle("Launched.app", "com.quorvex.Test.Launched" + std::to_string(getpid()), "Run");
    ASSERT_TRUE(LaunchBundle(bundle));
    const std::string ran = bundle + "/Contents/MacOS/ran";
    ASSERT_TRUE(WaitUntil([&] {
        g_main_context_iteration(nullptr, FALSE);  // reaps it
        // The newline marks the line fully written, not just the file created.
        return ReadFile(ran).find('\n') != std::string::npos;
    }));
    std::istringstream ids(ReadFile(ran));
    pid_t pid = 0, session = 0;
    ids >> pid >> session;
    // A session leader's session id equals its pid.
    EXPECT_EQ(pid, session) << "a session leader";
    EXPECT_NE(session, getsid(0));

    // The temp folder itself has no Info.plist, so no identifier or program is read.
    EXPECT_FALSE(LaunchBundle(folder.Path())) << "no bundle";
    EXPECT_FALSE(LaunchBundle(MakeBundle("NoIdentifier.app", "", "Run")));
}

}  // namespace
