// A FUSE server that a test starts ends with the test however the test ends, and lets its loop
// device go: a server left behind holds its device for good, and a run stopped part-way must
// break no later one.
#include "ChildProcess.h"
#include "TestSupport.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace testsupport;

namespace {

enum class End { Killed, KilledWhileHung, GroupKilled };

struct Case {
    const char *name;
    End end;
};

// The loop device that serves the image, or the empty text.
std::string LoopOf(const std::string &image) {
    std::string device;
    if (DIR *block = opendir("/sys/block")) {
        while (const dirent *entry = readdir(block)) {
            std::string backing = ReadFile("/sys/block/" + std::string(entry->d_name) + "/loop/backing_file");
            if (!backing.empty() && backing.back() == '\n') backing.pop_back();
            if (backing == image) device = entry->d_name;
        }
        closedir(block);
    }
    return device;
}

// In the forked test: an exFAT stick served through FUSE; its server's pid goes through the pipe.
[[noreturn]] void ServeStick(const std::string &image, const std::string &folder, bool hung, int report) {
    setpgid(0, 0);
    std::string server = "0";
    std::optional<FuseVolume> stick;  // never unmounted: the test is killed
    try {
        EnterPrivateMountNamespace();
        stick.emplace(FuseKind::ExFat, image, folder);
        if (hung) stick->Hang();
        server = std::to_string(stick->Server());
    } catch (const std::exception &) {
    }
    if (write(report, server.data(), server.size()) < 0) _exit(1);
    close(report);
    for (;;) pause();
}

class FuseServerEnds : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(FuseServerEnds, WithTheTestThatStartedIt) {
    if (const std::string why = WhyNoFuseMounts(); !why.empty()) GTEST_SKIP() << why;
    TempDir scratch{"trovemark-fuse"};
    const std::string image = scratch / "stick.img";
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        close(pipeFds[0]);
        ServeStick(image, scratch / "Stick", GetParam().end == End::KilledWhileHung, pipeFds[1]);
    }
    close(pipeFds[1]);
    char answer[32] = {};
    const ssize_t n = read(pipeFds[0], answer, sizeof answer - 1);
    close(pipeFds[0]);
    const pid_t server = n > 0 ? std::stoi(answer) : 0;
    const std::string device = LoopOf(image);
    kill(GetParam().end == End::GroupKilled ? -test : test, SIGKILL);
    waitpid(test, nullptr, 0);
    ASSERT_GT(server, 0) << "the stick was not served";
    EXPECT_FALSE(device.empty()) << "no loop device served the image";

    EXPECT_TRUE(WaitUntil([&] { return Ended(server); }, std::chrono::seconds(30)))
        << "the server outlives its test: " << ReadFile("/proc/" + std::to_string(server) + "/stack");
    EXPECT_TRUE(WaitUntil([&] { return LoopOf(image).empty(); }, std::chrono::seconds(30)))
        << device << " still serves the image";
}

INSTANTIATE_TEST_SUITE_P(TestSupport, FuseServerEnds,
                         ::testing::Values(Case{"Killed", End::Killed}, Case{"KilledWhileHung", End::KilledWhileHung},
                                           Case{"ItsProcessGroupKilled", End::GroupKilled}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// A test killed while it sets a loop device up, or lets one go, leaves none set up: a kill that
// came after the device was set up and before its holder asked for its release left it for good.
TEST(LoopDeviceEnds, WhenItsTestIsKilledAtAnyMoment) {
    if (const std::string why = WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    TempDir scratch{"trovemark-loop"};
    const std::string image = scratch / "stick.img";
    WriteFile(image, std::string(1 << 20, '\0'));
    std::mt19937 random(std::random_device{}());
    for (int i = 0; i < 20; ++i) {
        const pid_t test = fork();
        ASSERT_GE(test, 0);
        if (test == 0) {
            try {
                for (;;) LoopDevice device(image);
            } catch (...) {
            }
            _exit(1);
        }
        // Not a wait for a state: the moment of the kill, somewhere in the set-ups and let-gos.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution(2000, 40000)(random)));
        kill(test, SIGKILL);
        waitpid(test, nullptr, 0);
        const bool letGo = WaitUntil([&] { return LoopOf(image).empty(); }, std::chrono::seconds(10));
        EXPECT_TRUE(letGo) << "try " << i << ": " << LoopOf(image) << " still serves the image";
        if (!letGo) {
            testsupport::Run({"losetup", "-d", "/dev/" + LoopOf(image)});
            break;
        }
    }
}

// A stick's server is started as the stick's command asks, and its failure told with its words.
TEST(FuseMountCommand, EndsAsItsCommandDoes) {
    if (const std::string why = WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    const struct {
        std::vector<std::string> command;
        const char *error;  // empty: none
    } cases[] = {
        {{"true"}, ""},
        {{"sh", "-c", "echo no such device >&2; exit 1"}, "sh failed: no such device\n"},
        {{"trovemark-no-such-program"}, "trovemark-no-such-program failed: "},
    };
    for (const auto &c : cases) {
        std::string error;
        try {
            MountThroughFuse(c.command);
        } catch (const std::exception &e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.command[0];
    }
}

// Sticks are plugged while the threads of what is tested allocate: the children that a test forks
// run with the allocator as those threads left it, which a sanitizer's does not make whole again,
// so a child that allocated could wait on its lock for good.
TEST(FuseMountCommand, StartsWhileOtherThreadsAllocate) {
    if (const std::string why = WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    TempDir scratch{"trovemark-fork"};
    const std::string image = scratch / "stick.img";
    WriteFile(image, std::string(1 << 20, '\0'));
    std::atomic<bool> done = false;
    std::atomic<size_t> allocated = 0;
    std::vector<std::thread> allocating;
    for (int i = 0; i < 4; ++i)
        allocating.emplace_back([&] {
            while (!done) allocated += std::vector<std::string>(64, std::string(100, 'x')).back().size();
        });
    for (int i = 0; i < 50; ++i) {
        const LoopDevice device(image);
        MountThroughFuse({"true"});
    }
    done = true;
    for (std::thread &thread : allocating) thread.join();
}
