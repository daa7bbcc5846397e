// A clock for the animation kit that moves only when a test moves it, and a clean kit around
// each test: no timer, no tasks, 32 frames a second.
#pragma once

#include "controls/AKCore.h"
#include "controls/AKTimer.h"

#include <gtest/gtest.h>

namespace controlstest {

class KitClock {
public:
    // Starts well above 0: a start time of 0 means "not started".
    KitClock() {
        controls::AKCore::Release();
        controls::AKCore::SetFPS(32);
        controls::AKCore::SetClock([this] { return myNow; });
    }
    ~KitClock() {
        controls::AKCore::Release();
        controls::AKCore::SetClock({});
    }

    double Now() const { return myNow; }
    void Advance(double microseconds) { myNow += microseconds; }
    // One tick of the frame timer, which must be running.
    static void Tick() {
        ASSERT_NE(controls::AKCore::AnimTimer(), nullptr);
        controls::AKCore::AnimTimer()->Action();
    }
    // Advances the clock and ticks, as the timer would.
    void AdvanceAndTick(double microseconds) {
        Advance(microseconds);
        Tick();
    }

private:
    double myNow = 5e9;
};

}  // namespace controlstest
