// The agent's wall clock: the time that item records are stamped with and that keep times
// are measured against. Tests move it, never the machine's clock; waits and timers follow a
// monotonic clock instead and never read this one.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

namespace AgentClock {

CFAbsoluteTime Now();
// Test hook: from now on Now() answers the machine's time plus the offset (0 undoes it).
void SetOffsetForTesting(CFTimeInterval offset);

}  // namespace AgentClock
