// A sound decoded into memory (libsndfile). Playing never blocks the caller: one worker
// thread plays it on the ALSA device; without a device the sound is silent, with no message.
// A newer Play cuts the sound that is playing short.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace shell {

class Sound {
public:
    // The decoded file; null when it cannot be read as a sound.
    static std::shared_ptr<Sound> Open(const std::string &path);

    void Play() const;

    int Channels() const { return mySamples->channels; }
    int Rate() const { return mySamples->rate; }
    long Frames() const { return long(mySamples->frames.size()) / mySamples->channels; }

    struct Samples {
        int channels = 0;
        int rate = 0;
        std::vector<short> frames;  // interleaved, 16 bits
    };

private:
    explicit Sound(std::shared_ptr<const Samples> samples) : mySamples(std::move(samples)) {}
    std::shared_ptr<const Samples> mySamples;
};

using SoundPtr = std::shared_ptr<Sound>;

// Stops what is playing and ends the worker; a later Play starts it again. The end of the run
// calls it, so that no sound outlives the program.
void StopSounds();

namespace testing {
// The ALSA device the worker opens ("default" unless a test says otherwise).
void UseSoundDevice(const std::string &device);
// How many plays the worker has finished: to their end on a device, or silent without one.
struct PlayCounts {
    int played = 0;
    int silent = 0;
};
PlayCounts FinishedPlays();
// The sound last asked to play; null before any.
const Sound *LastPlayed();
}  // namespace testing

}  // namespace shell
