/*
 * Forks a child that runs a copy of /bin/sleep under the test's name, so /proc shows that name as
 * its comm. The constructor returns only once the child shows it. IsAlive looks at the child
 * without reaping it. WaitForExit reaps it once and keeps the status in myStatus, which the
 * destructor checks so that it neither kills nor reaps a second time.
 */
#include "SleepingProcess.h"

#include "ChildProcess.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testsupport {

namespace {

std::string CommandName(pid_t pid) {
    std::string name;
    // getline drops the kernel's newline; empty once the process is gone.
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
    return name;
}

}  // namespace

SleepingProcess::SleepingProcess(const std::string &name, Options options) {
    const std::string program = myFolder / name;
    std::filesystem::copy_file("/bin/sleep", program);
    // Another user must reach the program too.
    chmod(myFolder.Path().c_str(), 0755);
    chmod(program.c_str(), 0755);
    myPid = fork();
    if (myPid < 0) throw std::runtime_error("fork failed");
    if (myPid == 0) {
        // An ignored signal stays ignored across exec.
        if (options.ignoresQuit) signal(SIGTERM, SIG_IGN);
        try {
            // A failure in the forked child must not unwind into the parent's code; exit code 127
            // marks it.
            if (options.user) BecomeUser(*options.user, *options.user);
        } catch (...) {
            _exit(127);
        }
        execl(program.c_str(), name.c_str(), "60", static_cast<char *>(nullptr));
        _exit(127);
    }
    // comm keeps at most 15 bytes, so a 20-byte name shows only its first 15. A child that exits
    // instead (exec failed) ends the wait too, and is then killed, reaped and reported.
    if (WaitUntil([&] { return CommandName(myPid) == name.substr(0, 15) || !IsAlive(); }) && IsAlive()) return;
    kill(myPid, SIGKILL);
    waitpid(myPid, nullptr, 0);
    throw std::runtime_error("cannot run " + program);
}

SleepingProcess::~SleepingProcess() {
    if (myStatus) return;
    kill(myPid, SIGKILL);
    waitpid(myPid, nullptr, 0);
}

bool SleepingProcess::IsAlive() const {
    if (myStatus) return false;
    siginfo_t info{};
    // WNOWAIT: an exited child stays to be reaped by WaitForExit.
    return waitid(P_PID, id_t(myPid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

std::optional<int> SleepingProcess::WaitForExit(std::chrono::milliseconds timeout) {
    WaitUntil([&] { return !IsAlive(); }, timeout);
    int status = 0;
    // Reaps once only; later calls return the stored status.
    if (!myStatus && !IsAlive() && waitpid(myPid, &status, 0) == myPid) myStatus = status;
    return myStatus;
}

}  // namespace testsupport
