// The framework's thread: an object whose Run runs once on a thread of its own when started.
// An error that Run lets out ends the thread quietly: it never reaches another thread.
#pragma once

#include <thread>

namespace framework {

class Thread {
public:
    Thread() = default;
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;
    // Waits for Run to end. A subclass whose Run uses its own members calls Wait in its own
    // destructor, so that they outlive the run.
    virtual ~Thread();

    // Starts Run on a new thread; a thread object runs once, later calls do nothing.
    void Start();
    // Returns when Run has ended; at once when the thread was never started. Not from Run itself.
    void Wait();

protected:
    virtual void Run() = 0;

private:
    std::thread myThread;
    bool myStarted = false;
};

}  // namespace framework
