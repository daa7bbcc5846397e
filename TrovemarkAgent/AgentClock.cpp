/*
 * Adds an offset, held atomically and zero unless a test sets one, to the machine's absolute time.
 */
#include "AgentClock.h"

#include <atomic>

namespace AgentClock {

namespace {

std::atomic<CFTimeInterval> offset{0.0};

}  // namespace

CFAbsoluteTime Now() {
    return CFAbsoluteTimeGetCurrent() + offset.load();
}

void SetOffsetForTesting(CFTimeInterval value) {
    offset.store(value);
}

}  // namespace AgentClock
