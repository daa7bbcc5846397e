// The thread class: Run once per object, Wait joins, an error stays on its thread.
#include "Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace framework;

namespace {

// Counter records how often Run ran and on which thread. Its destructor waits first, so Run does
// not touch members after they are destroyed.
class Counter : public Thread {
public:
    ~Counter() override { Wait(); }
    std::atomic<int> runs{0};
    std::thread::id ranOn;
    bool fail = false;

protected:
    void Run() override {
        ranOn = std::this_thread::get_id();
        ++runs;
        if (fail) throw std::runtime_error("lost on its thread");
    }
};

}  // namespace

TEST(Thread, RunsOnceOnAThreadOfItsOwn) {
    Counter counter;
    counter.Start();
    // A second Start, whether the run is pending or over, does not run it again; the count stays
    // 1.
    counter.Start();
    counter.Wait();
    EXPECT_EQ(counter.runs, 1);
    EXPECT_NE(counter.ranOn, std::this_thread::get_id());
    // Starting after Wait has joined does not rerun either.
    counter.Start();
    counter.Wait();
    EXPECT_EQ(counter.runs, 1);
}

TEST(Thread, WaitWithoutStartReturnsAtOnce) {
    Counter counter;
    counter.Wait();
    EXPECT_EQ(counter.runs, 0);
}

// Run throws here. Wait must still return and the run is counted once, with the exception not
// reaching the test's thread.
TEST(Thread, AnErrorOfRunEndsOnlyThatThread) {
    Counter counter;
    counter.fail = true;
    counter.Start();
    counter.Wait();
    EXPECT_EQ(counter.runs, 1);
}

// Slow sleeps 50 ms before it sets done. Leaving the inner block destroys slow, and its destructor
// waits, so done is already true on the next line.
TEST(Thread, DestroyingWaitsForTheRun) {
    std::atomic<bool> done{false};
    class Slow : public Thread {
    public:
        explicit Slow(std::atomic<bool> &done) : myDone(done) {}
        ~Slow() override { Wait(); }

    protected:
        void Run() override {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            myDone = true;
        }

    private:
        std::atomic<bool> &myDone;
    };
    {
        Slow slow(done);
        slow.Start();
    }
    EXPECT_TRUE(done);
}
