// Changes not looked at yet, and when to look: once they have been quiet for the wait, and
// however long they go on, no later than the longest wait after the first of them.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

class ChangeBurst {
public:
    using Clock = std::chrono::steady_clock;  // deadlines must not move with the wall clock

    void Note(Clock::time_point at) {
        if (!myFirst) myFirst = at;
        myLast = at;
    }
    bool Pending() const { return myFirst.has_value(); }
    // Never, when nothing is pending.
    Clock::time_point Due(std::chrono::milliseconds wait, std::chrono::milliseconds longest) const {
        return myFirst ? std::min(myLast + wait, *myFirst + longest) : Clock::time_point::max();
    }
    void Clear() { myFirst.reset(); }

private:
    std::optional<Clock::time_point> myFirst;
    Clock::time_point myLast{};
};
