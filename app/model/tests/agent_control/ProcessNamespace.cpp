// The test program's main: the tests run in a child that is process 1 of a new PID namespace,
// with a private mount namespace and a fresh /proc; the first process waits and passes on
// its result.
#include "ProcessNamespace.h"

#include "ChildProcess.h"
#include "TestMain.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace testsupport {

namespace {

bool isolated = false;

// Answers in the child, once it is isolated; exits in the parent when the child has ended,
// and answers at once when no namespace can be had.
void RunInOwnProcessNamespace() {
    if (unshare(CLONE_NEWPID) != 0) {
        std::perror("no PID namespace of our own (needs root): the tests that touch agent processes skip");
        return;
    }
    const pid_t child = fork();
    if (child < 0) std::exit(EXIT_FAILURE);
    if (child > 0) {
        int status = 0;
        waitpid(child, &status, 0);
        // _Exit: the namespace died with its first process, so no exit handler may fork or
        // clone any more (a leak checker's would fail).
        std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // ended with the program, whatever ends it
    EnterPrivateMountNamespace();
    if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        std::perror("mounting /proc");
        std::exit(EXIT_FAILURE);
    }
    isolated = true;
}

}  // namespace

bool InOwnProcessNamespace() { return isolated; }

}  // namespace testsupport

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    testsupport::RunInOwnProcessNamespace();
    return testsupport::RunAllTests();
}
