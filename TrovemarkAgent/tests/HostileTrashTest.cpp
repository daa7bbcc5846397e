// A hostile Trash: links that point out, FIFOs, sockets, names of 255 bytes, names that are
// not UTF-8, a folder of another user and an unreadable folder. The monitor runs without
// root's right to read and link everything, as it runs for an ordinary user: nothing outside
// the Trash and the items folder is read, changed or deleted, and ordinary items trashed
// before and after are preserved, emptied and expired as ever.
#include "AgentTestSupport.h"
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

using namespace agenttest;
using testsupport::Report;

namespace {

constexpr unsigned kOtherUser = 65534;

// Root's overrides of file permissions and ownership, dropped for the rest of the process.
void DropFileOverrides() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) throw std::runtime_error("capget failed");
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        data[cap / 32].effective &= ~(1u << (cap % 32));
        data[cap / 32].permitted &= ~(1u << (cap % 32));
    }
    if (syscall(SYS_capset, &header, data) != 0) throw std::runtime_error("capset failed");
}

void MakeSocket(const std::string &path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) throw std::runtime_error("no socket at " + path);
    std::strcpy(address.sun_path, path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        throw std::runtime_error("no socket at " + path);
    close(fd);
}

// A folder outside the Trash with a file, a FIFO and a sub-folder. Every access time lies
// before its change time, so that any read of a file or listing of a folder moves it on.
class Outside {
public:
    explicit Outside(const std::string &folder) : myFolder(folder) {
        MakeDirs(folder + "/sub");
        WriteFile(folder + "/precious", "do not touch");
        WriteFile(folder + "/sub/deeper", "nor this");
        mkfifo((folder + "/pipe").c_str(), 0600);
        for (const std::string &path : Paths()) {
            const timespec times[2] = {{1000000000, 0}, {0, UTIME_OMIT}};
            utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
        myBefore = State();
    }
    const std::string &Folder() const { return myFolder; }
    // What changed since construction; empty when nothing did.
    std::string Changes() const { return State() == myBefore ? "" : "before:\n" + myBefore + "after:\n" + State(); }

private:
    std::vector<std::string> Paths() const {
        return {myFolder, myFolder + "/sub", myFolder + "/precious", myFolder + "/sub/deeper", myFolder + "/pipe"};
    }
    // Never reads a file itself: a change shows in its size and times.
    std::string State() const {
        std::ostringstream out;
        for (const std::string &path : Paths()) {
            const struct stat st = Stat(path);
            out << path << " inode " << st.st_ino << " links " << st.st_nlink << " size " << st.st_size << " mode "
                << st.st_mode << " read " << st.st_atim.tv_sec << " changed " << st.st_mtim.tv_sec << "."
                << st.st_mtim.tv_nsec << " status " << st.st_ctim.tv_sec << "." << st.st_ctim.tv_nsec << "\n";
        }
        return out.str();
    }

    std::string myFolder;
    std::string myBefore;
};

// The hostile items, made straight in the Trash's files/ as any program could.
void FillHostileTrash(const std::string &files, const std::string &outside) {
    const std::string longName(255, 'n');
    const std::string notUtf8 = "caf\xE9 \xFF\xFE";
    symlink(outside.c_str(), (files + "/link out").c_str());
    symlink((outside + "/precious").c_str(), (files + "/link to precious").c_str());
    symlink((outside + "/pipe").c_str(), (files + "/link to pipe").c_str());
    mkfifo((files + "/fifo").c_str(), 0600);
    MakeSocket(files + "/sock");
    WriteFile(files + "/" + longName, "long");
    WriteFile(files + "/" + notUtf8, "latin");

    const std::string holder = files + "/holder";
    MakeDirs(holder + "/sub");
    symlink(outside.c_str(), (holder + "/link out").c_str());
    symlink((outside + "/precious").c_str(), (holder + "/sub/link to precious").c_str());
    mkfifo((holder + "/fifo").c_str(), 0600);
    MakeSocket(holder + "/s");
    WriteFile(holder + "/" + longName, "long");
    WriteFile(holder + "/sub/" + notUtf8, "latin");

    const std::string theirs = files + "/theirs";
    MakeDirs(theirs);
    WriteFile(theirs + "/their file", "theirs");
    chown((theirs + "/their file").c_str(), kOtherUser, kOtherUser);
    chown(theirs.c_str(), kOtherUser, kOtherUser);
    chmod(theirs.c_str(), 0700);
    WriteFile(files + "/their loose file", "theirs");
    chown((files + "/their loose file").c_str(), kOtherUser, kOtherUser);

    const std::string locked = files + "/locked";
    MakeDirs(locked + "/inside");
    WriteFile(locked + "/inside/file", "locked");
    chmod(locked.c_str(), 0);
}

TEST(HostileTrash, NothingOutsideIsTouchedAndOrdinaryItemsStayProtected) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    AgentHome home;
    const Report report = testsupport::RunInChild([&] {
        DropFileOverrides();
        const Outside outside(home.Home() + "/outside");
        home.WriteSettings({.defaultSeconds = 0});
        WriteFile(home.Work("before.txt"), "before");
        RunOk({"trash-put", home.Work("before.txt")});
        FillHostileTrash(home.TrashFiles(), outside.Folder());
        auto monitor = home.StartMonitor();
        WriteFile(home.Work("after.txt"), "after");
        RunOk({"trash-put", home.Work("after.txt")});

        Report result;
        result["preserved"] = WaitUntil([&] {
            const auto names = RecordedNames(home.Trashed());
            return names.contains("before.txt") && names.contains("after.txt") && !monitor->IsChecking();
        }) ? "yes" : "no";
        std::string recorded;
        for (const auto &[name, count] : RecordedNames(home.Trashed()))
            recorded += (name.size() > 40 ? name.substr(0, 8) + "...(" + std::to_string(name.size()) + ")" : name) +
                        " x" + std::to_string(count) + "\n";
        result["recorded"] = recorded;
        result["outside after preserving"] = outside.Changes();

        chmod((home.TrashFiles() + "/locked").c_str(), 0700);  // so that the Trash can be emptied
        RunOk({"trash-empty"});
        result["emptied"] = WaitUntil([&] {
            const auto names = RecordedNames(home.Deleted());
            return names.contains("before.txt") && names.contains("after.txt");
        }) ? "yes" : "no";
        result["expired"] = RunExpiryPass(*monitor, home) && Entries(home.Deleted()).empty() ? "yes" : "no";
        std::string left;
        for (const auto &[name, count] : RecordedNames(home.Deleted())) left += name + " x" + std::to_string(count) + "\n";
        for (const auto &[name, count] : RecordedNames(home.Trashed())) left += "trashed: " + name + "\n";
        result["left"] = left;
        result["outside at the end"] = outside.Changes();
        result["failed"] = monitor->HasFailed() ? "yes" : "no";
        return result;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("preserved"), "yes") << report.at("recorded");
    EXPECT_EQ(report.at("outside after preserving"), "");
    EXPECT_EQ(report.at("emptied"), "yes");
    EXPECT_EQ(report.at("expired"), "yes") << report.at("left");
    EXPECT_EQ(report.at("outside at the end"), "");
    EXPECT_EQ(report.at("failed"), "no");
    std::cout << "recorded in Trashed:\n" << report.at("recorded");
}

// A file name is bytes; one that is not UTF-8 must still name the preserved item through its
// record, or the catalogue can never list it.
TEST(HostileTrash, AnItemWhoseNameIsNotUTF8IsRecordedUnderItsName) {
    AgentHome home;
    home.WriteSettings();
    auto monitor = home.StartMonitor();
    const std::string name = "caf\xE9 \xFF";
    WriteFile(home.TrashFiles() + "/" + name, "latin");
    const std::string entry = WaitForOneEntry(home.Trashed());
    ASSERT_FALSE(entry.empty());
    EXPECT_TRUE(SameFile(home.Trashed(entry) + "/" + name, home.TrashFiles() + "/" + name));
    const auto record = TrashMonitor::GetItemData(RecordOf(home.Trashed(), entry));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Name(), name);
}

}  // namespace
