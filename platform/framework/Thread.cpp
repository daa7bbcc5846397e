/*
 * Runs Run once on a std::thread, swallowing whatever it throws; the destructor joins.
 */
#include "Thread.h"

namespace framework {

Thread::~Thread() { Wait(); }

void Thread::Start() {
    if (myStarted) return;
    myStarted = true;
    myThread = std::thread([this] {
        try {
            Run();
        } catch (...) {
        }
    });
}

void Thread::Wait() {
    if (myThread.joinable()) myThread.join();
}

}  // namespace framework
