#include "ChildProcess.h"

#include "TestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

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

}  // namespace

Report RunInChild(const std::function<Report()> &body) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return {{"error", "pipe failed"}};
    const pid_t pid = fork();
    if (pid < 0) return {{"error", "fork failed"}};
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
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = write(pipeFds[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // No destructors or exit handlers of the parent's objects run in the child.
        _exit(status);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Report report = Parsed(text);
    if (!WIFEXITED(status) && !report.contains("error"))
        report["error"] = "the child died with signal " + std::to_string(WTERMSIG(status));
    return report;
}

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

ThrowAwayAccount::ThrowAwayAccount(const std::string &home) {
    static int made = 0;
    myName = "tmtest" + std::to_string(getpid()) + "x" + std::to_string(++made);
    const CommandResult added =
        Run({"useradd", "--no-create-home", "--user-group", "--home-dir", home, "--shell", "/usr/sbin/nologin", myName});
    if (added.status != 0) throw std::runtime_error("useradd failed: " + added.output);
    const passwd *entry = getpwnam(myName.c_str());
    if (entry) {
        myUid = entry->pw_uid;
        myGid = entry->pw_gid;
    }
    if (!entry || mkdir(home.c_str(), 0700) != 0 || chown(home.c_str(), myUid, myGid) != 0) {
        const std::string why = std::strerror(errno);
        Run({"userdel", myName});
        throw std::runtime_error("making the account's home " + home + ": " + why);
    }
}

ThrowAwayAccount::~ThrowAwayAccount() {
    Run({"userdel", myName});
}

std::string ThrowAwayAccount::WhyNot() {
    if (geteuid() != 0) return "making an account needs root";
    if (Run({"useradd", "--help"}).status != 0) return "useradd is not installed";
    return {};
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

FuseVolume::FuseVolume(FuseKind kind, const std::string &image, const std::string &folder, int megabytes)
    : myKind(kind), myFolder(folder) {
    MakeImage(image, megabytes);
    RunOrThrow(FuseFormatCommand(kind, image));
    const CommandResult loop = Run({"losetup", "--find", "--show", image});
    if (loop.status != 0) throw std::runtime_error("losetup failed: " + loop.output);
    myDevice = loop.output.substr(0, loop.output.find('\n'));
    MakeDirs(folder);
    try {
        RunOrThrow(FuseMountCommand(kind, myDevice, folder));
    } catch (...) {
        Run({"losetup", "-d", myDevice});
        throw;
    }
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
    Run({"losetup", "-d", myDevice});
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
