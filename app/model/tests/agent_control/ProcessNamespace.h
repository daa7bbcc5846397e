// The agent-control tests look for, signal and kill the user's processes named
// TrovemarkAgent. Run as they are, they would reach the agents of other tests running at the
// same time, and the user's own agent. So each test program runs in a PID namespace of its own
// with its own /proc, where it sees only the processes it started; they all end with it.
#pragma once

namespace testsupport {

// True inside the program's own PID namespace; without root there is none, and the tests
// that touch processes by name skip.
bool InOwnProcessNamespace();

}  // namespace testsupport
