#include "ChildProcess.h"

#include "LockFile.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/loop.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <tuple>

namespace testsupport {

namespace {

// Stands for a newline inside a reported value.
constexpr char kNewline = '\x1f';

std::string Serialized(const Report &report) {
    std::string text;
    for (const auto &[key, value] : report) {
        std::string line = key + "\t" + value;
        std::replace(line.begin(), line.end(), '\n', kNewline);
        text += line + "\n";
    }
    return text;
}

Report Parsed(const std::string &text) {
    Report report;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        std::replace(line.begin(), line.end(), kNewline, '\n');
        if (tab != std::string::npos) report[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return report;
}

void Check(bool ok, const std::string &what) {
    if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

void WriteAll(int fd, std::string_view text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// In a forked child: closes every descriptor inherited but the standard ones and that one, so
// that the child keeps no pipe or device of the parent's open.
void KeepOnly(int fd) {
    if (fd > 3) close_range(3, fd - 1, 0);
    close_range(fd + 1, ~0U, 0);
}

// What comes through the pipe until its other end is closed or the time is up; closes it. Answers
// whether the other end was closed in time.
bool ReadAllWithin(int fd, std::chrono::seconds timeout, std::string &text) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        const int polled = left.count() > 0 ? poll(&ready, 1, static_cast<int>(left.count())) : 0;
        if (polled < 0 && errno == EINTR) continue;
        const ssize_t n = polled > 0 ? read(fd, buffer, sizeof buffer) : -1;
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
            continue;
        }
        close(fd);
        return n == 0;
    }
}

// What comes through the pipe until its other end is closed; closes it.
std::string ReadAll(int fd) {
    std::string text;
    ReadAllWithin(fd, std::chrono::hours(24), text);  // longer than any test may run
    return text;
}

// Sets the image up on the device (else on the first free one) to be let go at its last close,
// in one step: a test killed at any moment leaves no device set up. Answers the descriptor of the
// device and its path, or -1 with errno.
int SetUpLoop(const std::string &image, const std::string &named, std::string &device) {
    int file = open(image.c_str(), O_RDWR | O_CLOEXEC);
    const bool readOnly = file < 0 && (errno == EROFS || errno == EACCES);
    if (readOnly) file = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return -1;
    loop_config config{};
    config.fd = static_cast<uint32_t>(file);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR | (readOnly ? LO_FLAGS_READ_ONLY : 0);
    image.copy(reinterpret_cast<char *>(config.info.lo_file_name), LO_NAME_SIZE - 1);
    const int control = named.empty() ? open("/dev/loop-control", O_RDWR | O_CLOEXEC) : -1;
    int loop = -1;
    // The kernel lets a device go a moment after its last close (a FUSE server's, after the
    // unmount has returned): a device named again at once may still be busy for that long.
    const auto released = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const int free = control >= 0 ? ioctl(control, LOOP_CTL_GET_FREE) : -1;
        if (named.empty() && free < 0) break;
        device = named.empty() ? "/dev/loop" + std::to_string(free) : named;
        loop = open(device.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
        if (loop >= 0 && ioctl(loop, LOOP_CONFIGURE, &config) == 0) break;
        const bool busy = loop >= 0 && errno == EBUSY;
        if (loop >= 0) close(loop);
        loop = -1;
        if (!busy || (!named.empty() && std::chrono::steady_clock::now() > released)) break;
        // Another test took that free device first: the next one. A named one: once let go.
        if (!named.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const int error = errno;
    if (control >= 0) close(control);
    close(file);
    errno = error;
    return loop;
}

// Sets the image up on a loop device and hands its descriptor to a child that holds it and dies
// with the calling thread's process, the kernel letting the device go at its last close (the
// holder's, or that of what mounted it, whichever comes later). Answers the child and the
// device's path.
std::pair<pid_t, std::string> StartHolder(const std::string &image, const std::string &named) {
    std::string device;
    const int fd = SetUpLoop(image, named, device);
    if (fd < 0) throw std::runtime_error("no loop device for " + image + ": " + std::strerror(errno));
    const pid_t parent = getpid();
    const pid_t holder = fork();
    if (holder == 0) {
        // Nothing but system calls here: see KeepServer.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        KeepOnly(fd);
        for (;;) pause();
    }
    close(fd);
    Check(holder > 0, "fork");
    return {holder, device};
}

// The accounts of the tests are named with this prefix.
constexpr const char *kAccountPrefix = "tmtest";
// The locks of the accounts in use, one a file named after its account, held while the account
// exists and let go by the kernel when its process ends, however it ends. A run in a mount
// namespace of its own may have a /tmp of its own: it sees other runs' accounts in the password
// database but neither their locks nor their homes, and so leaves them alone.
const std::string kAccountLocks = "/tmp/trovemark-test-accounts";

std::string AccountLock(const std::string &name) { return kAccountLocks + "/" + name; }

// Random, so that no other run makes the same names: a process ID is not, as every program
// that is the first of a PID namespace of its own has ID 1.
std::string RunToken() {
    static const std::string token = [] {
        uint64_t bits = 0;
        Check(getrandom(&bits, sizeof bits, 0) == sizeof bits, "getrandom");
        char hex[11];
        std::snprintf(hex, sizeof hex, "%010llx", static_cast<unsigned long long>(bits & 0xff'ffff'ffffULL));
        return std::string(hex);
    }();
    return token;
}

struct Leftover {
    std::string name;
    std::string home;
};

// The tests' accounts in the password database.
std::vector<Leftover> TestAccounts() {
    std::vector<Leftover> accounts;
    std::istringstream lines(ReadFile("/etc/passwd"));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ':');) fields.push_back(field);
        if (fields.size() >= 6 && fields[0].starts_with(kAccountPrefix)) accounts.push_back({fields[0], fields[5]});
    }
    return accounts;
}

// The test's temporary folder (see TempDir) that holds the home, or the empty path.
std::filesystem::path TempDirOf(const std::filesystem::path &home) {
    const char *base = std::getenv("TMPDIR");
    for (std::filesystem::path dir = home; dir.has_relative_path(); dir = dir.parent_path()) {
        const std::filesystem::path parent = dir.parent_path();
        if ((parent == "/tmp" || (base && *base && parent == base)) && dir.filename().string().starts_with("trovemark"))
            return dir;
    }
    return {};
}

// How long adding or removing an account may wait on other runs' (each locks the password
// database) and on the account's processes to end.
constexpr std::chrono::seconds kAccountChange{30};

// Ends what runs as the user.
void KillProcessesOf(uid_t uid) {
    std::error_code error;
    for (const auto &process : std::filesystem::directory_iterator("/proc", error)) {
        struct stat st;
        const std::string name = process.path().filename();
        if (name.find_first_not_of("0123456789") == std::string::npos && stat(process.path().c_str(), &st) == 0 &&
            st.st_uid == uid)
            kill(std::stoi(name), SIGKILL);
    }
}

// Ends what still runs as the account, then removes it with its group, again while another
// program holds the password database or a process of the account has not ended yet; answers
// userdel's complaint when the account is still there, or the empty text.
std::string RemoveAccount(const std::string &name) {
    CommandResult removed{0, {}};
    WaitUntil(
        [&] {
            const passwd *entry = getpwnam(name.c_str());
            if (!entry) return true;
            KillProcessesOf(entry->pw_uid);
            return (removed = Run({"userdel", name})).status == 0;
        },
        kAccountChange, std::chrono::milliseconds(100));
    return removed.status != 0 && getpwnam(name.c_str()) ? removed.output : std::string();
}

// Ends what still runs as the account (a stopped run's agent), then removes it and its home's
// temporary folder; answers why it could not, or the empty text.
std::string RemoveLeftover(const Leftover &account) {
    if (!getpwnam(account.name.c_str())) return {};  // removed meanwhile by its run
    if (const std::string why = RemoveAccount(account.name); !why.empty())
        return "the account " + account.name + " that a stopped run left cannot be removed: " + why;
    if (const std::filesystem::path folder = TempDirOf(account.home); !folder.empty())
        Run({"rm", "-rf", "--one-file-system", folder});
    return {};
}

// Removes the accounts that runs which were stopped left (and their locks): those whose lock is
// there and held by nobody, and whose home is there. Answers why one could not be, or the empty
// text.
std::string ClearStoppedRuns() {
    if (mkdir(kAccountLocks.c_str(), 0700) != 0 && errno != EEXIST) return "cannot make " + kAccountLocks;
    struct stat st;
    if (lstat(kAccountLocks.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & 077))
        return kAccountLocks + " is not a folder of root's alone";
    for (const Leftover &account : TestAccounts()) {
        const std::unique_ptr<LockFile> lock = LockFile::IfFree(AccountLock(account.name));
        if (!lock || lstat(account.home.c_str(), &st) != 0) continue;
        if (const std::string why = RemoveLeftover(account); !why.empty()) return why;
        lock->Remove();
    }
    // Locks whose account is gone: their run was stopped between removing it and letting go.
    std::error_code error;
    for (const auto &file : std::filesystem::directory_iterator(kAccountLocks, error)) {
        const std::unique_ptr<LockFile> lock = LockFile::IfFree(file.path());
        if (lock && !getpwnam(file.path().filename().c_str())) lock->Remove();
    }
    return {};
}

}  // namespace

namespace {

// Forks a child that runs the body and reports through a pipe; answers the child and the pipe's
// end to read, or -1 for both when none could be made.
std::pair<pid_t, int> StartChild(const std::function<Report()> &body) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return {-1, -1};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        std::string text;
        int status = 0;
        try {
            text = Serialized(body());
        } catch (const std::exception &e) {
            text = Serialized({{"error", e.what()}});
            status = 1;
        }
        WriteAll(pipeFds[1], text);
        // No destructors or exit handlers of the parent's objects run in the child.
        _exit(status);
    }
    close(pipeFds[1]);
    if (pid < 0) close(pipeFds[0]);
    return {pid, pid < 0 ? -1 : pipeFds[0]};
}

Report ReportOf(pid_t pid, int fd) {
    if (pid < 0) return {{"error", "no child could be forked"}};
    const std::string text = ReadAll(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    Report report = Parsed(text);
    if (!WIFEXITED(status) && !report.contains("error"))
        report["error"] = "the child died with signal " + std::to_string(WTERMSIG(status));
    return report;
}

}  // namespace

std::vector<Report> RunInChildren(const std::vector<std::function<Report()>> &bodies) {
    std::vector<std::pair<pid_t, int>> children;
    for (const auto &body : bodies) children.push_back(StartChild(body));
    std::vector<Report> reports;
    for (const auto &[pid, fd] : children) reports.push_back(ReportOf(pid, fd));
    return reports;
}

Report RunInChild(const std::function<Report()> &body) { return RunInChildren({body}).front(); }

void EnterPrivateMountNamespace() {
    Check(unshare(CLONE_NEWNS) == 0, "unshare");
    Check(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "making mounts private");
}

void HideMachineVolumes(const std::vector<std::string> &kept) {
    const auto holdsKept = [&](const std::string &top) {
        return std::any_of(kept.begin(), kept.end(), [&](const std::string &path) {
            return path == top || path.starts_with(top + "/");
        });
    };
    // "36 35 98:0 / /mnt rw,noatime master:1 - ext4 /dev/sda1 rw": root, mount point, source.
    std::istringstream lines(ReadFile("/proc/self/mountinfo"));
    std::vector<std::string> tops;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) fields.push_back(word);
        const auto separator = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || fields.end() - separator < 3 || fields[3] != "/" || fields[4] == "/") continue;
        if (separator[2].starts_with("/dev/") && !holdsKept(fields[4])) tops.push_back(fields[4]);
    }
    for (const std::string &top : tops) umount2(top.c_str(), MNT_DETACH);  // gone already with one above it
}

void BecomeUser(unsigned uid, unsigned gid) {
    Check(setgroups(0, nullptr) == 0, "setgroups");
    Check(setresgid(gid, gid, gid) == 0, "setresgid");
    Check(setresuid(uid, uid, uid) == 0, "setresuid");
}

bool Ended(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
}

ThrowAwayAccount::ThrowAwayAccount(const std::string &home) {
    if (const std::string why = WhyNot(); !why.empty()) throw std::runtime_error(why);
    static std::atomic<int> made = 0;
    myName = kAccountPrefix + RunToken() + "x" + std::to_string(++made);
    // Held before the account exists and let go only once it is gone, so that no other run
    // takes it for one a stopped run left.
    myLock = std::make_unique<LockFile>(AccountLock(myName));
    // useradd fails at once (1, or 10 for the group file) while another holds the password database.
    CommandResult added;
    WaitUntil(
        [&] {
            added = Run({"useradd", "--no-create-home", "--user-group", "--home-dir", home, "--shell",
                         "/usr/sbin/nologin", myName});
            return added.status != 1 && added.status != 10;
        },
        kAccountChange, std::chrono::milliseconds(100));
    if (added.status != 0) {
        myLock->Remove();
        throw std::runtime_error("useradd failed: " + added.output);
    }
    const passwd *entry = getpwnam(myName.c_str());
    if (entry) {
        myUid = entry->pw_uid;
        myGid = entry->pw_gid;
    }
    if (!entry || mkdir(home.c_str(), 0700) != 0 || chown(home.c_str(), myUid, myGid) != 0) {
        const std::string why = std::strerror(errno);
        Remove();
        throw std::runtime_error("making the account's home " + home + ": " + why);
    }
}

ThrowAwayAccount::~ThrowAwayAccount() { Remove(); }

void ThrowAwayAccount::Remove() {
    // An account that userdel left is removed by a later run, which sees its lock free.
    if (const std::string why = RemoveAccount(myName); !why.empty())
        std::fprintf(stderr, "The test account %s is left: %s\n", myName.c_str(), why.c_str());
    else
        myLock->Remove();
}

std::string ThrowAwayAccount::WhyNot() {
    if (geteuid() != 0) return "making an account needs root";
    if (Run({"useradd", "--help"}).status != 0) return "useradd is not installed";
    static const std::string whyNotCleared = ClearStoppedRuns();
    return whyNotCleared;
}

std::string WhyNoLoopMounts() {
    if (geteuid() != 0) return "mounting volumes needs root";
    if (access("/dev/loop-control", F_OK) != 0) return "no loop devices (/dev/loop-control is missing)";
    return {};
}

std::string WhyNoFuseMounts() {
    if (std::string why = WhyNoLoopMounts(); !why.empty()) return why;
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "no FUSE device (/dev/fuse)";
    for (const char *program : {"ntfs-3g", "mkntfs", "fusefat", "mkfs.fat", "mount.exfat-fuse", "mkfs.exfat"})
        if (Run({program, "--help"}).status < 0)
            return std::string(program) + " is not installed (scripts/setup-deps installs it)";
    return {};
}

std::string WhyNoBtrfs() {
    if (std::string why = WhyNoLoopMounts(); !why.empty()) return why;
    for (const char *program : {"mkfs.btrfs", "btrfs"})
        if (Run({program, "--version"}).status < 0)
            return std::string(program) + " is not installed (scripts/setup-deps installs it)";
    return {};
}

namespace {

// The process that the program started, running on with the folder as its last argument.
pid_t ServerOf(const std::string &program, const std::string &folder) {
    std::error_code error;
    for (const auto &process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::vector<std::string> argv;
        std::istringstream words(ReadFile(process.path() / "cmdline"));
        for (std::string word; std::getline(words, word, '\0');) argv.push_back(word);
        if (argv.size() >= 2 && argv.front() == program && argv.back() == folder) return std::stoi(name);
    }
    return 0;
}

void MakeImage(const std::string &image, int megabytes) {
    const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0 && ftruncate(fd, off_t{megabytes} << 20) == 0, "making " + image);
    close(fd);
}

}  // namespace

std::vector<std::string> FuseFormatCommand(FuseKind kind, const std::string &image) {
    switch (kind) {
    case FuseKind::Ntfs:
        return {"mkntfs", "-q", "-F", "-f", image};
    case FuseKind::Fat:
        return {"mkfs.fat", image};
    case FuseKind::ExFat:
        return {"mkfs.exfat", image};
    }
    return {};
}

std::vector<std::string> FuseMountCommand(FuseKind kind, const std::string &device, const std::string &folder) {
    switch (kind) {
    case FuseKind::Ntfs:
        return {"ntfs-3g", device, folder};
    case FuseKind::Fat:
        return {"fusefat", "-o", "rw+", device, folder};
    case FuseKind::ExFat:
        return {"mount.exfat-fuse", device, folder};
    }
    return {};
}

LoopDevice::LoopDevice(const std::string &image, const std::string &device) {
    std::tie(myHolder, myPath) = StartHolder(image, device);
}

LoopDevice::~LoopDevice() {
    kill(myHolder, SIGKILL);
    waitpid(myHolder, nullptr, 0);
}

namespace {

// The image, made afresh with a file system of the kind.
const std::string &FormattedImage(FuseKind kind, const std::string &image, int megabytes) {
    MakeImage(image, megabytes);
    RunOrThrow(FuseFormatCommand(kind, image));
    return image;
}

std::mutex keepersMutex;
std::vector<pid_t> keepers;

// Reaps the keepers of servers that have ended.
void ReapKeepers() {
    const std::lock_guard lock(keepersMutex);
    std::erase_if(keepers, [](pid_t keeper) { return waitpid(keeper, nullptr, WNOHANG) != 0; });
}

// A command's program and arguments made ready before a fork, so that the forked child makes
// nothing but system calls: a sanitizer's allocator is not kept consistent across fork(), and the
// child of a process whose other threads allocate may find it locked for good.
class ReadyCommand {
public:
    explicit ReadyCommand(const std::vector<std::string> &command)
        : myWords(command), myArgv(Argv(myWords)), myProgram(InPath(command.at(0))) {}
    ReadyCommand(const ReadyCommand &) = delete;
    ReadyCommand &operator=(const ReadyCommand &) = delete;

    // In the child: the command, its output going to the descriptor.
    [[noreturn]] void Exec(int output) const {
        const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (none >= 0) dup2(none, 0);
        dup2(output, 1);
        dup2(output, 2);
        execv(myProgram.c_str(), myArgv.data());
        _exit(127);
    }
    const std::string &Name() const { return myWords.front(); }

private:
    static std::string InPath(const std::string &name) {
        if (name.find('/') != std::string::npos) return name;
        const char *path = std::getenv("PATH");
        std::istringstream folders(path ? path : "/usr/bin:/bin");
        for (std::string folder; std::getline(folders, folder, ':');)
            if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return folder + "/" + name;
        return name;
    }

    std::vector<std::string> myWords;
    std::vector<char *> myArgv;
    std::string myProgram;
};

// In the keeper's child, the first process of a PID namespace of its own: runs the command,
// reports its wait status and the start of its output, and waits until the server it left in the
// background ends. When the keeper dies, so does this process, and the kernel kills every process
// of the namespace.
[[noreturn]] void ServeInNamespace(const ReadyCommand &command, int report) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int status = -1;
    char output[8192];
    size_t kept = 0;
    int out[2];
    if (pipe2(out, O_CLOEXEC) == 0) {
        const pid_t pid = fork();
        if (pid == 0) command.Exec(out[1]);
        close(out[1]);
        char spill[512];  // what does not fit is read and dropped, so that the command never blocks
        for (;;) {
            const bool full = kept == sizeof output;
            const ssize_t n = read(out[0], full ? spill : output + kept, full ? sizeof spill : sizeof output - kept);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (!full) kept += static_cast<size_t>(n);
        }
        close(out[0]);
        while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    WriteAll(report, {reinterpret_cast<const char *>(&status), sizeof status});
    WriteAll(report, {output, kept});
    close(report);
    while (wait(nullptr) > 0 || errno == EINTR) {
    }
    _exit(0);
}

// The keeper, in the caller's mount namespace, outlives the server: a fuseblk server that is the
// last process of its mount namespace unmounts its own volume as it dies and waits for its own
// answer forever, holding the loop device. So the keeper takes the caller's death as a signal
// it can act on, ends the namespace itself and waits for it, and runs in a session of its own, so
// that a whole process group killed at once does not take it first. It and its child make
// nothing but system calls (see ReadyCommand).
[[noreturn]] void KeepServer(const ReadyCommand &command, pid_t parent, int report) {
    sigset_t ends;
    sigemptyset(&ends);
    sigaddset(&ends, SIGTERM);
    sigaddset(&ends, SIGCHLD);
    sigprocmask(SIG_BLOCK, &ends, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    setsid();
    KeepOnly(report);
    if (getppid() != parent || unshare(CLONE_NEWPID) != 0) _exit(1);
    const pid_t first = fork();
    if (first == 0) {
        sigprocmask(SIG_UNBLOCK, &ends, nullptr);
        ServeInNamespace(command, report);
    }
    close(report);
    int signal = SIGCHLD;
    while (first > 0 && sigwait(&ends, &signal) == 0 && signal == SIGCHLD && waitpid(first, nullptr, WNOHANG) == 0) {
    }
    if (signal == SIGTERM) kill(first, SIGKILL);
    while (first > 0 && waitpid(first, nullptr, 0) < 0 && errno == EINTR) {
    }
    _exit(0);
}

// Longer than any mount takes on a loaded machine; a command that takes longer is taken for hung.
constexpr std::chrono::seconds kMountAnswer{120};

}  // namespace

void MountThroughFuse(const std::vector<std::string> &command) {
    ReapKeepers();
    const ReadyCommand ready(command);
    int pipeFds[2];
    Check(pipe2(pipeFds, O_CLOEXEC) == 0, "pipe");
    const pid_t parent = getpid();
    const pid_t keeper = fork();
    Check(keeper >= 0, "fork");
    if (keeper == 0) KeepServer(ready, parent, pipeFds[1]);
    close(pipeFds[1]);
    std::string text;
    const bool answered = ReadAllWithin(pipeFds[0], kMountAnswer, text);
    if (!answered) kill(keeper, SIGTERM);  // it ends the namespace, the command with it
    {
        const std::lock_guard lock(keepersMutex);
        keepers.push_back(keeper);
    }
    if (!answered)
        throw std::runtime_error(ready.Name() + " did not end within " + std::to_string(kMountAnswer.count()) + " s");
    int status = 0;
    if (text.size() < sizeof status)
        throw std::runtime_error(ready.Name() + " could not be started in a PID namespace");
    std::memcpy(&status, text.data(), sizeof status);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(ready.Name() + " failed: " + text.substr(sizeof status));
}

FuseVolume::FuseVolume(FuseKind kind, const std::string &image, const std::string &folder, int megabytes)
    : myKind(kind), myFolder(folder), myDevice(FormattedImage(kind, image, megabytes)) {
    MakeDirs(folder);
    MountThroughFuse(FuseMountCommand(kind, myDevice, folder));
}

FuseVolume::~FuseVolume() {
    Answer();  // an unmount waits for the server
    std::atomic<bool> unmounted{false};
    std::thread unmount([&] {
        Run({"umount", myFolder});
        unmounted = true;
    });
    // A server that still does not answer is killed: the kernel then ends what waits on it, the
    // unmount among them.
    if (!WaitUntil([&] { return unmounted.load(); }, std::chrono::seconds(5)) && Server() > 0) kill(Server(), SIGKILL);
    unmount.join();
}

pid_t FuseVolume::Server() {
    if (!myServer) myServer = ServerOf(FuseMountCommand(myKind, myDevice, myFolder).front(), myFolder);
    return myServer;
}

void FuseVolume::Hang() {
    Check(Server() > 0 && kill(myServer, SIGSTOP) == 0, "stopping the server of " + myFolder);
    myHung = true;
}

void FuseVolume::Answer() {
    if (myHung && kill(myServer, SIGCONT) == 0) myHung = false;
}

int ThreadsWaitingOnFuse(pid_t pid) {
    int waiting = 0;
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        if (ReadFile(task.path() / "wchan") == "request_wait_answer") ++waiting;
    return waiting;
}

void HideUdevDatabase() {
    if (mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) throw std::runtime_error("mounting /run");
}

void RecordAsUdevDoes(dev_t device, const std::string &uuid, const std::string &type) {
    MakeDirs("/run/udev/data");
    WriteFile("/run/udev/data/b" + std::to_string(major(device)) + ":" + std::to_string(minor(device)),
              "S:disk/by-label/STICK\nE:ID_FS_UUID=" + uuid + "\nE:ID_FS_USAGE=filesystem\nE:ID_FS_TYPE=" + type +
                  "\nE:ID_FS_VERSION=1.0\n");
}

void RunOrThrow(const std::vector<std::string> &argv) {
    const CommandResult result = Run(argv);
    if (result.status != 0) throw std::runtime_error(argv[0] + " failed: " + result.output);
}

std::string MountBtrfs(const std::string &image, const std::string &folder, const std::vector<std::string> &subvolumes) {
    constexpr int kMegabytes = 128;  // about the least that btrfs takes without mixed block groups
    MakeImage(image, kMegabytes);
    RunOrThrow({"mkfs.btrfs", "-q", "-f", image});
    MakeDirs(folder);
    RunOrThrow({"mount", "-o", "loop", image, folder});
    for (const std::string &name : subvolumes) RunOrThrow({"btrfs", "-q", "subvolume", "create", folder + "/" + name});
    const CommandResult device = Run({"findmnt", "-n", "-o", "SOURCE", "--mountpoint", folder});
    if (device.status != 0) throw std::runtime_error("findmnt failed: " + device.output);
    return device.output.substr(0, device.output.find('\n'));
}

void MountExt4(const std::string &image, const std::string &folder, const std::string &options, int megabytes,
               int inodeSize) {
    MakeImage(image, megabytes);
    std::vector<std::string> mkfs{"mkfs.ext4", "-q", "-F", "-m", "0", image};
    if (inodeSize) mkfs.insert(mkfs.end() - 1, {"-I", std::to_string(inodeSize)});
    RunOrThrow(mkfs);
    MakeDirs(folder);
    RunOrThrow({"mount", "-o", "loop," + options, image, folder});
}

}  // namespace testsupport
