// Runs of the tests share the machine's password database: a run removes another run's account
// only when that run is certainly gone (its lock is there and free, its home is there), never
// one whose lock or home it cannot see, as with a run in a mount namespace with a /tmp of its
// own; and the lock of a run is never removed while another may take it.
#include "ChildProcess.h"
#include "LockFile.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

using namespace testsupport;

namespace {

// Where the other run's files lie, as the run that sweeps sees them.
enum class Seen {
    All,  // its lock and its home
    NeitherLockNorHome,  // a run with a /tmp of its own
    LockOnly,  // its home in a folder of its own mount namespace
};

struct Case {
    const char *name;
    Seen seen;
    bool stopped;  // the run was killed, leaving its account
    bool removed;  // by the run that sweeps
    friend void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }
};

// Whether a lock of the file is held (or waited for, with `waited`) as /proc/locks tells.
bool LockListed(const std::string &path, bool waited) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    std::istringstream lines(ReadFile("/proc/locks"));
    for (std::string line; std::getline(lines, line);)
        if (line.find(":" + std::to_string(st.st_ino) + " ") != std::string::npos &&
            (line.find(" -> ") != std::string::npos) == waited)
            return true;
    return false;
}

// Starts `sleep` as the account (as an agent is run) and answers once it runs as it: until it has
// exec'd, it would not be taken for the account's.
pid_t StartAs(const ThrowAwayAccount &account) {
    int execd[2];
    if (pipe2(execd, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t program = fork();
    if (program == 0) {
        BecomeUser(account.Uid(), account.Gid());
        execlp("sleep", "sleep", "600", nullptr);
        _exit(127);
    }
    close(execd[1]);
    char byte;
    while (read(execd[0], &byte, 1) > 0) {
    }
    close(execd[0]);
    return program;
}

// Another run of the tests: a process that makes an account, starts a program as it (as an
// agent is), and removes both when told to end; killed, it leaves them as a stopped run does.
class OtherRun {
public:
    OtherRun(Seen seen, const std::string &folder) {
        int ready[2], go[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        myPid = fork();
        if (myPid == 0) {
            close(ready[0]);
            close(go[1]);
            Live(seen, folder, ready[1], go[0]);
        }
        close(ready[1]);
        close(go[0]);
        myGo = go[1];
        char buffer[256] = {};
        const ssize_t n = read(ready[0], buffer, sizeof buffer - 1);
        close(ready[0]);
        std::istringstream words(std::string(buffer, n > 0 ? size_t(n) : 0));
        words >> myName >> myProgram;
        if (myName.empty()) throw std::runtime_error("the other run made no account");
    }
    ~OtherRun() {
        End();
        // What a stopped run left and nobody removed.
        if (myProgram > 0) kill(myProgram, SIGKILL);
        if (getpwnam(myName.c_str())) WaitUntil([&] { return Run({"userdel", myName}).status == 0; });
    }
    const std::string &Name() const { return myName; }
    pid_t Program() const { return myProgram; }
    void Stop() { Reap(SIGKILL); }
    // Lets it end as a run does, removing what it made.
    void End() {
        if (myGo >= 0) close(myGo);
        myGo = -1;
        Reap(0);
    }

private:
    [[noreturn]] static void Live(Seen seen, const std::string &folder, int ready, int go) {
        try {
            if (seen != Seen::All) {
                EnterPrivateMountNamespace();
                const std::string hidden = seen == Seen::LockOnly ? folder : "/tmp";
                if (mount("tmpfs", hidden.c_str(), "tmpfs", 0, "mode=1777") != 0) throw std::runtime_error("tmpfs");
            }
            const std::string top = seen == Seen::NeitherLockNorHome ? "/tmp/trovemark-run" : folder;
            MakeDirs(top);
            ThrowAwayAccount account(top + "/home");
            // Until it has exec'd, the program holds the account's lock with this process.
            const pid_t program = StartAs(account);
            const std::string names = std::string(getpwuid(account.Uid())->pw_name) + " " + std::to_string(program);
            if (write(ready, names.data(), names.size()) < 0) _exit(1);
            close(ready);
            char byte;
            while (read(go, &byte, 1) > 0) {
            }
            kill(program, SIGKILL);
            waitpid(program, nullptr, 0);
        } catch (const std::exception &) {
            _exit(1);
        }
        _exit(0);
    }
    void Reap(int signal) {
        if (myPid <= 0) return;
        if (signal) kill(myPid, signal);
        waitpid(myPid, nullptr, 0);
        myPid = 0;
    }

    pid_t myPid = 0;
    int myGo = -1;
    std::string myName;
    pid_t myProgram = 0;
};

// Copies /etc as it stands while other runs change their password database: without their lock
// files (not this child's to wait on), and without what they remove meanwhile.
void CopyEtc(const std::filesystem::path &to) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::recursive_directory_iterator it("/etc", error), end; it != end; it.increment(error)) {
        const fs::path &from = it->path();
        const fs::path copy = to / from.lexically_relative("/etc");
        if (from.extension() == ".lock") continue;
        if (it->is_symlink(error))
            fs::copy_symlink(from, copy, error);
        else if (it->is_directory(error))
            fs::create_directory(copy, from, error);
        else
            fs::copy_file(from, copy, error);
    }
}

// In a child with a private mount namespace: an /etc of its own, a copy of the machine's kept in
// memory, so that what this child does to the password database (and leaves there) is seen by no
// other run, and what other runs do to theirs is not seen here (an overlay on the live /etc showed
// their lock files, even after they were gone); its accounts take user IDs far from the machine's,
// so that no process of another run's account is taken for one of its own.
void UsePrivateEtc(const std::string &folder) {
    EnterPrivateMountNamespace();
    MakeDirs(folder);
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "mode=0755") != 0) throw std::runtime_error("tmpfs");
    CopyEtc(folder);
    if (mount(folder.c_str(), "/etc", nullptr, MS_BIND, nullptr) != 0) throw std::runtime_error("binding /etc");
    unsigned base = 0;
    if (getrandom(&base, sizeof base, 0) != sizeof base) throw std::runtime_error("getrandom");
    const std::string low = std::to_string(200000 + base % 800000 / 1000 * 1000);
    const std::string high = std::to_string(std::stoul(low) + 999);
    std::ofstream("/etc/login.defs", std::ios::app)
        << "UID_MIN " << low << "\nUID_MAX " << high << "\nGID_MIN " << low << "\nGID_MAX " << high << "\n";
}

// Another program holding the password database for two seconds, as useradd and userdel do while
// they change it (a file naming its process at /etc/passwd.lock): those of other runs fail then.
class PasswordFileHolder {
public:
    PasswordFileHolder() {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        const pid_t parent = getpid();
        myPid = fork();
        if (myPid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(1);
            const std::string self = std::to_string(getpid());
            const std::string file = "/etc/passwd." + self;
            const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            const bool held = fd >= 0 && write(fd, self.data(), self.size()) == ssize_t(self.size()) &&
                              close(fd) == 0 && link(file.c_str(), "/etc/passwd.lock") == 0;
            unlink(file.c_str());
            if (!held || write(ready[1], "x", 1) != 1) _exit(1);
            const timespec holding{2, 0};
            nanosleep(&holding, nullptr);
            unlink("/etc/passwd.lock");
            _exit(0);
        }
        close(ready[1]);
        char byte = 0;
        const bool held = read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        if (!held) {
            // Reaped, or it would be taken for the lock's holder while the case cleans up.
            kill(myPid, SIGKILL);
            waitpid(myPid, nullptr, 0);
            throw std::runtime_error("the password file could not be locked");
        }
    }
    ~PasswordFileHolder() { waitpid(myPid, nullptr, 0); }
    PasswordFileHolder(const PasswordFileHolder &) = delete;
    PasswordFileHolder &operator=(const PasswordFileHolder &) = delete;

private:
    pid_t myPid = 0;
};

// What keeps a run from changing its account at once.
struct Busy {
    const char *name;
    bool heldAtMaking;  // another program holds the password database
    bool heldAtRemoving;
    bool programRuns;  // as the account, when it is removed
    friend void PrintTo(const Busy &c, std::ostream *os) { *os << c.name; }
};

class BusyAccounts : public ::testing::TestWithParam<Busy> {};

// A run of the tests starting: before its first account it removes what stopped runs left.
std::string Swept() {
    return RunInChild([] { return Report{{"why", ThrowAwayAccount::WhyNot()}}; })["why"];
}

class AccountsOfOtherRuns : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(AccountsOfOtherRuns, AreRemovedOnlyWhenCertainlyAbandoned) {
    if (geteuid() != 0) GTEST_SKIP() << "making an account needs root";
    // In a child: this process must not have swept already when the case sweeps.
    if (const std::string why = Swept(); !why.empty()) GTEST_SKIP() << why;
    const Case &c = GetParam();
    TempDir folder{"trovemark-run"};
    OtherRun other(c.seen, folder.Path());
    const std::string lock = "/tmp/trovemark-test-accounts/" + other.Name();
    if (c.stopped) other.Stop();
    ASSERT_EQ(Swept(), "");
    EXPECT_EQ(getpwnam(other.Name().c_str()) == nullptr, c.removed) << other.Name();
    EXPECT_EQ(WaitUntil([&] { return Ended(other.Program()); }, std::chrono::seconds(2)), c.removed)
        << "the program run as the account";
    if (c.removed) {
        EXPECT_FALSE(Exists(folder.Path())) << "the temporary folder of its home";
        EXPECT_FALSE(Exists(lock));
    }
    if (c.stopped) return;
    other.End();
    EXPECT_EQ(getpwnam(other.Name().c_str()), nullptr) << "removed by its own run";
    EXPECT_FALSE(Exists(lock));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AccountsOfOtherRuns,
    ::testing::Values(Case{"live", Seen::All, false, false},
                      Case{"live_with_a_tmp_of_its_own", Seen::NeitherLockNorHome, false, false},
                      Case{"stopped", Seen::All, true, true},
                      Case{"stopped_with_its_home_unseen", Seen::LockOnly, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Two runs at once add and remove accounts: a run's account is made, and gone once it is done with
// it, whoever else holds the password database meanwhile and whatever still runs as it.
TEST_P(BusyAccounts, AreMadeAndRemoved) {
    if (geteuid() != 0) GTEST_SKIP() << "making an account needs root";
    if (const std::string why = Swept(); !why.empty()) GTEST_SKIP() << why;
    const Busy &c = GetParam();
    TempDir folder{"trovemark-busy"};
    Report report = RunInChild([&] {
        UsePrivateEtc(folder / "etc");
        std::string name;
        pid_t program = 0;
        {
            std::optional<PasswordFileHolder> holder;
            if (c.heldAtMaking) holder.emplace();
            ThrowAwayAccount account(folder / "home");
            name = getpwuid(account.Uid())->pw_name;
            if (c.programRuns) program = StartAs(account);
            if (c.heldAtRemoving) holder.emplace();
        }
        const bool ended = !program || WaitUntil([&] { return Ended(program); });
        if (program) kill(program, SIGKILL);
        return Report{{"left", getpwnam(name.c_str()) ? name : ""}, {"program ended", ended ? "yes" : "no"}};
    });
    EXPECT_EQ(report["error"], "");
    EXPECT_EQ(report["left"], "") << "the account";
    EXPECT_EQ(report["program ended"], "yes");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BusyAccounts,
    ::testing::Values(Busy{"made_while_another_holds_the_password_database", true, false, false},
                      Busy{"removed_while_another_holds_the_password_database", false, true, false},
                      Busy{"removed_while_a_program_runs_as_it", false, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The sweep of a stopped run's lock removes the file while another run waits to take it: that
// run then holds the new file at the path, not the one removed, which nobody else would see held.
TEST(LockFile, ATakerThatWaitedOnARemovedFileHoldsTheNewOne) {
    TempDir folder{"trovemark-lock"};
    const std::string path = folder / "lock";
    const std::vector<Report> reports = RunInChildren({
        [&] {
            LockFile sweeper(path);
            if (!WaitUntil([&] { return LockListed(path, true); })) return Report{{"error", "nobody waited"}};
            sweeper.Remove();
            return Report{};
        },
        [&] {
            if (!WaitUntil([&] { return LockListed(path, false); })) return Report{{"error", "nobody held it"}};
            LockFile taker(path);
            // Held by this process: another take, even of this process, finds it held.
            return Report{{"held", Exists(path) && !LockFile::IfFree(path) ? "yes" : "no"}};
        },
    });
    EXPECT_EQ(reports[0], Report{});
    EXPECT_EQ(reports[1], (Report{{"held", "yes"}}));
}
