/*
 * Runs commands through pipes, polls conditions and ends children. Makes temporary folders, and a
 * temporary HOME whose environment changes are undone. Reads and writes folder chains deeper than
 * one path by holding one descriptor at a time. Counts inotify watches from /proc and lowers
 * inotify limits inside a user namespace of its own. TempHome keeps a TempDir and saves each
 * variable before it changes it. TempDir's destructor falls back on Run, and EndChild polls with
 * WaitUntil.
 */
#include "TestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace testsupport {

TempDir::TempDir(const std::string &prefix) {
    const char *base = std::getenv("TMPDIR");
    // An empty TMPDIR is taken as unset. mkdtemp replaces the XXXXXX in place, in the string's own
    // buffer.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    myPath = pattern;
}

TempDir::~TempDir() {
    // Tests may leave folders without permissions behind; give them back before removing.
    nftw(
        myPath.c_str(),
        [](const char *path, const struct stat *st, int type, struct FTW *) {
            // The first walk adds owner rwx to each folder and keeps its other mode bits, so that
            // the second walk can enter folders and remove their contents. FTW_PHYS keeps links
            // from being followed.
            if (type == FTW_D || type == FTW_DNR) chmod(path, (st->st_mode & 07777) | S_IRWXU);
            return 0;
        },
        32, FTW_PHYS);
    // FTW_DEPTH visits a folder's contents before the folder itself, so each folder is empty when
    // remove reaches it. A failed remove returns -1, which stops the walk, and what is left goes
    // to rm below.
    nftw(
        myPath.c_str(), [](const char *path, const struct stat *, int, struct FTW *) { return remove(path); }, 32,
        FTW_DEPTH | FTW_PHYS);
    // What lies deeper than one path can name is left to rm, which walks any depth.
    if (access(myPath.c_str(), F_OK) == 0) Run({"rm", "-rf", myPath});
}

TempHome::TempHome() {
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "LD_PRELOAD", "TM_TEST_PASSWD_HOME", "ASAN_OPTIONS"}) {
        const char *old = std::getenv(name);
        // "\x01" marks a variable that was unset, as distinct from one set to the empty text. The
        // destructor unsets it again.
        mySaved.emplace_back(name, old ? old : std::string("\x01"));
    }
    setenv("HOME", Home().c_str(), 1);
    setenv("XDG_DATA_HOME", (Home() + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", ConfigHome().c_str(), 1);
    // The programs the test starts as itself keep in this home what they keep in the home of
    // the password database (the agent's lock folder), not in the account's real one.
    setenv("TM_TEST_PASSWD_HOME", (std::to_string(getuid()) + ":" + Home()).c_str(), 1);
    // This replaces any earlier LD_PRELOAD. The saved value comes back when the object goes.
    setenv("LD_PRELOAD", TM_PASSWD_HOME_LIBRARY, 1);
    // A sanitized program then has the preloaded library before the sanitizer's runtime.
    const char *options = std::getenv("ASAN_OPTIONS");
    // Existing options are kept and the flag is appended after a colon: "detect_leaks=1" becomes
    // "detect_leaks=1:verify_asan_link_order=0".
    setenv("ASAN_OPTIONS", (options ? std::string(options) + ":" : std::string()).append("verify_asan_link_order=0").c_str(), 1);
    // The home itself exists already as the TempDir. MakeDirs adds .local and .local/share.
    MakeDirs(Home() + "/.local/share");
    MakeDirs(ConfigHome());
}

TempHome::~TempHome() {
    for (const auto &[name, value] : mySaved) {
        if (value == "\x01")
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
}

CommandResult Run(const std::vector<std::string> &argv, const std::string &input) {
    CommandResult result;
    int in[2], out[2];
    // O_CLOEXEC means the child keeps only the dup2 copies on 0, 1 and 2, and other children
    // spawned meanwhile get no end of these pipes. When the pipes cannot be made, the result is
    // status -1 with no output.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Standard error shares standard output's pipe, so both arrive in the order they were written.
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    // Argv needs writable strings, so it gets a copy of the words.
    std::vector<std::string> words = argv;
    std::vector<char *> args = Argv(words);
    pid_t pid = -1;
    // posix_spawnp searches PATH. The child gets this process's environment as it is now, so
    // TempHome's settings reach it.
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its copy of the write end: while it stays open, read never sees end of
    // file.
    close(in[0]);
    close(out[1]);
    if (spawned == 0) {
        // Input is written on another thread while this one reads. A child that writes a lot
        // before reading all its input would otherwise block both sides once a pipe fills. Closing
        // in[1] gives the child end of file.
        std::thread feeder([&] {
            (void)!write(in[1], input.data(), input.size());
            close(in[1]);
        });
        char buffer[4096];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
        feeder.join();
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal gives -1.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        // The spawn failed: the status stays -1 and the output empty.
        close(in[1]);
    }
    close(out[0]);
    return result;
}

bool WaitUntil(const std::function<bool()> &predicate, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        // After the time is up, the predicate is asked once more, so a condition that came true
        // during the last sleep still counts. With the defaults that is about 500 polls.
        if (std::chrono::steady_clock::now() >= end) return predicate();
        std::this_thread::sleep_for(interval);
    }
    return true;
}

void EndChild(pid_t pid, std::chrono::milliseconds grace) {
    // A pid of 0 or less would signal a whole process group, so it is refused.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Anything but 0 is an end: -1 means it was reaped already, and its number may be another's now.
    if (WaitUntil([pid] { return waitpid(pid, nullptr, WNOHANG) != 0; }, grace)) return;
    // The grace ran out: SIGKILL cannot be caught, and the blocking waitpid reaps the child.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::vector<std::string> EndingWithTest(const std::string &signal, const std::vector<std::string> &command,
                                        const std::vector<std::string> &options) {
    std::vector<std::string> words = {"/usr/bin/setpriv"};
    words.insert(words.end(), options.begin(), options.end());
    // For example: /usr/bin/setpriv, then the options, then --pdeathsig=TERM, then the command's
    // words.
    words.push_back("--pdeathsig=" + signal);
    words.insert(words.end(), command.begin(), command.end());
    return words;
}

std::vector<char *> Argv(std::vector<std::string> &words) {
    std::vector<char *> argv;
    // The pointers point into `words`, so they stay valid only while `words` lives and is not
    // changed. This is why `words` is taken by non-const reference.
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

void WriteFile(const std::string &path, const std::string &contents) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << contents;
    // This one check covers both a file that did not open and a write that failed.
    if (!file) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> NoLeakCheckAtExit() {
    const char *options = std::getenv("ASAN_OPTIONS");
    // When ASAN_OPTIONS is unset, there is nothing to add. Otherwise detect_leaks=0 comes last,
    // after the existing options.
    if (!options) return {};
    return {std::string("ASAN_OPTIONS=") + options + ":detect_leaks=0"};
}

std::string ReadFile(const std::string &path) {
    // A file that cannot be opened reads as the empty text.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool SigtermIn(pid_t pid, const std::string &set) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(set + ":")) return (std::stoull(line.substr(set.size() + 1), nullptr, 16) >> (SIGTERM - 1)) & 1;
    // A missing line, or a process already gone, answers false.
    return false;
}

bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void MakeDirs(const std::string &path) {
    // The search starts at 1 so that a leading slash does not produce an empty name. "/a/b/c"
    // makes "/a", then "/a/b", then at npos the whole path. Errors such as "already exists" are
    // ignored.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0755);
        if (slash == std::string::npos) break;
    }
}

std::string WriteItem(const std::string &path, const std::string &contents) {
    MakeDirs(path.substr(0, path.rfind('/')));
    WriteFile(path, contents);
    return path;
}

std::vector<std::string> DeepFolders(size_t bytes, size_t length) {
    std::vector<std::string> folders;
    // Each name counts length + 1 bytes for its slash. With bytes 4096 and length 200, total runs
    // 0, 201, … 4020, giving 21 names whose joined path is 4221 bytes.
    for (size_t total = 0; total <= bytes; total += length + 1) {
        // The name is padded with 'd' up to `length`, or cut to it when its prefix is longer.
        std::string name = "level" + std::to_string(folders.size()) + "-";
        name.resize(length, 'd');
        folders.push_back(name);
    }
    return folders;
}

namespace {

// The folder at the bottom of the chain, open; made on the way when `make`; -1 when missing.
int OpenDeep(const std::string &top, const std::vector<std::string> &folders, bool make) {
    if (make) mkdir(top.c_str(), 0755);
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string &name : folders) {
        // A missing link ends the walk. The previous descriptor was closed already.
        if (fd < 0) return -1;
        if (make) mkdirat(fd, name.c_str(), 0755);
        // Each open is relative to its parent's descriptor, so no path the kernel resolves is
        // longer than one name. O_NOFOLLOW makes a link in the chain fail the open.
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Only one descriptor is held at a time.
        close(fd);
        fd = next;
    }
    return fd;
}

}  // namespace

bool WriteDeep(const std::string &top, const std::vector<std::string> &folders, const std::string &file,
               const std::string &contents) {
    const int folder = OpenDeep(top, folders, true);
    const int fd = folder < 0 ? -1 : openat(folder, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A short write counts as a failure.
    const bool written = fd >= 0 && write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
    if (fd >= 0) close(fd);
    if (folder >= 0) close(folder);
    return written;
}

std::optional<std::string> ReadDeep(const std::string &top, const std::vector<std::string> &folders,
                                    const std::string &file) {
    const int folder = OpenDeep(top, folders, false);
    const int fd = folder < 0 ? -1 : openat(folder, file.c_str(), O_RDONLY | O_CLOEXEC);
    // The folder's descriptor is not needed once the file is open.
    if (folder >= 0) close(folder);
    if (fd < 0) return std::nullopt;
    std::string contents;
    char buffer[4096];
    // A read error ends the loop like end of file, and what was read so far is returned.
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) contents.append(buffer, static_cast<size_t>(got));
    close(fd);
    return contents;
}

namespace {

// The lines that tell each inotify watch the kernel holds for the process ("self" for this one).
std::vector<std::string> InotifyWatchLines(const std::string &process) {
    std::vector<std::string> lines;
    const std::string folder = "/proc/" + process + "/fdinfo/";
    DIR *fds = opendir(folder.c_str());
    // When the folder cannot be opened, the list is empty. Each inotify descriptor's fdinfo has
    // one "inotify wd:" line per watch, and other descriptors have none.
    while (const dirent *fd = fds ? readdir(fds) : nullptr) {
        std::ifstream info(folder + fd->d_name);
        for (std::string line; std::getline(info, line);)
            if (line.starts_with("inotify wd:")) lines.push_back(line);
    }
    if (fds) closedir(fds);
    return lines;
}

}  // namespace

int InotifyWatches() {
    // The count covers all inotify instances together.
    return static_cast<int>(InotifyWatchLines("self").size());
}

bool WatchesFolder(pid_t pid, const std::string &folder) {
    struct stat st;
    // A folder that is gone has no watch.
    if (stat(folder.c_str(), &st) != 0) return false;
    // As the kernel numbers devices: the major number above the low 20 bits of the minor one.
    std::ostringstream watched;
    // fdinfo prints ino and sdev in hex. Major 8 and minor 1 give (8<<20)|1, " sdev:800001 ". The
    // spaces on both sides keep ino 1a from matching ino 1ab.
    watched << std::hex << " ino:" << st.st_ino << " sdev:" << ((major(st.st_dev) << 20) | minor(st.st_dev)) << " ";
    const std::vector<std::string> lines = InotifyWatchLines(std::to_string(pid));
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &line) { return line.find(watched.str()) != std::string::npos; });
}

namespace {

// Writes a file of /proc in one write, as the kernel wants it; false when it is refused.
bool WriteSystemFile(const std::string &path, const std::string &text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) close(fd);
    return written;
}

}  // namespace

std::string LimitInotify(InotifyLimit limit, int count) {
    const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
    // From here on the process is in the new namespace, with no id mapped yet.
    if (unshare(CLONE_NEWUSER) != 0) return std::string("no user namespace: ") + strerror(errno);
    // An unprivileged process must write "deny" to setgroups before it may write gid_map, so this
    // order is needed. "0 uid 1" maps id 0 inside to the caller's id, one id long.
    const std::pair<std::string, std::string> settings[] = {{"/proc/self/setgroups", "deny"},
                                                            {"/proc/self/uid_map", "0 " + uid + " 1"},
                                                            {"/proc/self/gid_map", "0 " + gid + " 1"}};
    for (const auto &[file, text] : settings)
        if (!WriteSystemFile(file, text)) return "cannot write " + file + ": " + strerror(errno);
    // When this fails, the namespace stays entered.
    if (!SetInotifyLimit(limit, count)) return std::string("cannot limit inotify: ") + strerror(errno);
    return {};
}

bool SetInotifyLimit(InotifyLimit limit, int count) {
    return WriteSystemFile(limit == InotifyLimit::Watches ? "/proc/sys/user/max_inotify_watches"
                                                          : "/proc/sys/user/max_inotify_instances",
                           std::to_string(count));
}

}  // namespace testsupport
