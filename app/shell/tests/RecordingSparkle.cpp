/*
 * Stands in for the update binding by recording calls: Initialize counts each call, then throws or
 * returns the set answer, and CheckForUpdates appends its interactive flag to checks.
 */
#include "RecordingSparkle.h"

#include <shell/Sparkle.h>

#include <stdexcept>

namespace recordingsparkle {

bool initializeAnswer = true;
bool initializeThrows = false;
int initializeCalls = 0;
std::vector<bool> checks;

}  // namespace recordingsparkle

namespace Sparkle {

bool Initialize() {
    ++recordingsparkle::initializeCalls;
    // The count rises before the throw, so a call that raises is still counted.
    if (recordingsparkle::initializeThrows) throw std::runtime_error("no framework");
    return recordingsparkle::initializeAnswer;
}

void CheckForUpdates(bool interactive) { recordingsparkle::checks.push_back(interactive); }

}  // namespace Sparkle
