// The update framework cannot run here: the application tests link this binding instead of
// the shell's, which records what the application asks of it.
#pragma once

#include <vector>

namespace recordingsparkle {

extern bool initializeAnswer;  // what Initialize answers
extern bool initializeThrows;  // Initialize raises an error instead
extern int initializeCalls;
extern std::vector<bool> checks;  // each CheckForUpdates, by its interactive flag

}  // namespace recordingsparkle
