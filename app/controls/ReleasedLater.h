// The holder of a pending one-shot timer: replacing or clearing it makes the timer forget its
// owner and stop at once, and deletes it on the next turn of the event loop, since the timer
// may be the one whose action is running.
#pragma once

namespace controls {

template <class Timer> class ReleasedLater {
public:
    ReleasedLater() = default;
    ~ReleasedLater() { Reset(); }
    ReleasedLater(const ReleasedLater &) = delete;
    ReleasedLater &operator=(const ReleasedLater &) = delete;

    void Reset(Timer *next = nullptr) {
        if (myTimer) {
            myTimer->Release();
            myTimer->deleteLater();
        }
        myTimer = next;
    }
    Timer *Get() const { return myTimer; }

private:
    Timer *myTimer = nullptr;
};

}  // namespace controls
