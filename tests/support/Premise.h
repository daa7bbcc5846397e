// Cases that assert a timing which holds only where its premise held: the case's own steps came
// close enough together, the machine gave the program time. A try whose premise failed tells
// nothing of the product: it does not count, another is made in its place, a bounded number of
// times, and the output says so. Where the premise held, the product's bound is asserted.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace testsupport {

// Makes a try that counts: `attempt` answers why its premise did not hold (having asserted
// nothing that rests on it), or the empty text once it held and the try made its assertions.
// Each try whose premise failed is said on a line of the output ("what: try 1 of 5 does not
// count: why") and made again, `tries` times in all at most. Answers whether a try counted; when
// none did, a last line says that nothing was checked. The case passes then: it fails only on a
// fault of the product, and it cannot skip once it has started its servers.
bool TryWhilePremiseFails(const std::string &what, const std::function<std::string()> &attempt, int tries = 5);

// How long a process's threads ran on a processor, and waited for one while they could have run,
// from the object's making on: whether the machine gave the process time. Threads that ended
// meanwhile are not counted.
class ProcessorTime {
public:
    struct Spent {
        std::chrono::milliseconds ran{0}, waited{0};
        // Why the machine gave the process no time: its threads waited for a processor longer
        // than a second and `ratio` times as long as they ran; else the empty text.
        std::string WhyStarved(double ratio = 2) const;
    };

    explicit ProcessorTime(pid_t pid);
    Spent Since() const;

private:
    using Times = std::pair<std::chrono::nanoseconds, std::chrono::nanoseconds>;  // ran, waited
    static std::map<pid_t, Times> ThreadTimes(pid_t pid);

    pid_t myPid;
    std::map<pid_t, Times> myStart;
};

}  // namespace testsupport
