// How many X servers and message buses the test program has started. A case that skips must
// have started none: it knows what it needs before it starts anything (TestMain.h checks).
#pragma once

#include <atomic>

namespace testsupport {

inline std::atomic<int> &ServersStarted() {
    static std::atomic<int> started{0};
    return started;
}

}  // namespace testsupport
