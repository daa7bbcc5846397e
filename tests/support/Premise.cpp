/*
 * Retries a timing check while its premise fails, and measures from /proc how long a process's
 * threads ran on a processor and waited for one. ProcessorTime takes a snapshot of each thread's
 * schedstat when it is made. Since reads them again and sums the differences. WhyStarved turns
 * that sum into a reason text, which an attempt passed to TryWhilePremiseFails can return to make
 * its try not count.
 */
#include "Premise.h"

#include "TestSupport.h"

#include <filesystem>
#include <iostream>
#include <sstream>

namespace testsupport {

bool TryWhilePremiseFails(const std::string &what, const std::function<std::string()> &attempt, int tries) {
    // Tries are numbered from 1 so the output reads "try 1 of 5". A `tries` of zero or less makes
    // no attempt and goes straight to the "nothing was checked" line.
    for (int i = 1; i <= tries; ++i) {
        const std::string why = attempt();
        if (why.empty()) return true;
        std::cout << what << ": try " << i << " of " << tries << " does not count: " << why << std::endl;
    }
    std::cout << what << ": no try held its premise: nothing was checked" << std::endl;
    return false;
}

ProcessorTime::ProcessorTime(pid_t pid) : myPid(pid), myStart(ThreadTimes(pid)) {}

// Each thread's "/proc/PID/task/TID/schedstat": nanoseconds run, nanoseconds waited on a run
// queue, time slices.
std::map<pid_t, ProcessorTime::Times> ProcessorTime::ThreadTimes(pid_t pid) {
    std::map<pid_t, Times> times;
    std::error_code error;
    // With the error_code overload, a process that is gone yields no entries and an empty map
    // instead of throwing.
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::istringstream fields(ReadFile(task.path() / "schedstat"));
        long long ran = 0, waited = 0;
        // A thread that ended between the listing and the read leaves nothing to extract, so it is
        // skipped. The third field, time slices, is not read.
        if (fields >> ran >> waited)
            times[std::stoi(task.path().filename())] = {std::chrono::nanoseconds(ran), std::chrono::nanoseconds(waited)};
    }
    return times;
}

ProcessorTime::Spent ProcessorTime::Since() const {
    Times total;
    // Only threads alive now are summed. A thread missing from the start snapshot counts from
    // zero, so a thread started since is counted whole. For example, ran 5 ms at the start and 12
    // ms now adds 7 ms.
    for (const auto &[thread, now] : ThreadTimes(myPid)) {
        const auto before = myStart.find(thread);
        const Times from = before == myStart.end() ? Times{} : before->second;
        total.first += now.first - from.first;
        total.second += now.second - from.second;
    }
    return {std::chrono::duration_cast<std::chrono::milliseconds>(total.first),
            std::chrono::duration_cast<std::chrono::milliseconds>(total.second)};
}

std::string ProcessorTime::Spent::WhyStarved(double ratio) const {
    // For example, waited 3000 ms and ran 1000 ms with ratio 2: 3000 > 1000 and 3000 > 2000, so
    // the machine starved the process. A wait of 900 ms is never starvation, however little the
    // threads ran.
    if (waited <= std::chrono::seconds(1) || waited <= ran * ratio) return {};
    return "the machine gave the program no time: its threads waited " + std::to_string(waited.count()) +
           " ms for a processor and ran " + std::to_string(ran.count()) + " ms";
}

}  // namespace testsupport
