/*
 * Decodes a sound file with libsndfile into shared 16-bit samples and plays them on ALSA through
 * one worker thread started on demand. Play puts the samples into a single pending slot under the
 * mutex and wakes the worker. The worker takes them and plays them in chunks with the mutex
 * released, checking between chunks whether a newer sound or a stop has come. Stop raises the quit
 * flag, empties the slot and joins the worker; the next Play starts a fresh one.
 */
#include "Sound.h"

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace shell {
namespace {

constexpr sf_count_t kMostFrames = 48000 * 60;  // a built-in sound is a few seconds at most
constexpr snd_pcm_uframes_t kChunk = 1024;  // frames written between looks at the stop flag

// Installed by the constructor so that ALSA's own error messages are not printed.
void Quiet(const char *, int, const char *, int, const char *, ...) {}

// The one worker that plays sounds, started by the first Play.
class Player {
public:
    static Player &Shared() {
        static Player player;
        return player;
    }

    void Play(std::shared_ptr<const Sound::Samples> samples) {
        std::lock_guard lock(myMutex);
        // A sound still waiting is replaced, not queued: of several Plays before the worker wakes,
        // only the last is heard.
        myPending = std::move(samples);
        // After Stop has joined the worker, joinable is false, so this starts a new one with the
        // quit flag cleared.
        if (!myWorker.joinable()) {
            myQuit = false;
            myWorker = std::thread([this] { Run(); });
        }
        myWake.notify_one();
    }

    void Stop() {
        {
            std::lock_guard lock(myMutex);
            myQuit = true;
            myPending.reset();
            myWake.notify_one();
        }
        // Joined outside the lock, since the worker needs the mutex to see the flag and return.
        if (myWorker.joinable()) myWorker.join();
    }

    void UseDevice(const std::string &device) {
        std::lock_guard lock(myMutex);
        myDevice = device;
    }

    testing::PlayCounts Counts() {
        std::lock_guard lock(myMutex);
        return myCounts;
    }

    ~Player() { Stop(); }

private:
    Player() { snd_lib_error_set_handler(Quiet); }

    void Run() {
        std::unique_lock lock(myMutex);
        for (;;) {
            myWake.wait(lock, [this] { return myQuit || myPending; });
            if (myQuit) return;
            // Moving empties the slot, so the wait predicate and Interrupted turn false again for
            // this sound.
            const auto samples = std::move(myPending);
            // Copied under the lock; a UseDevice during a play takes effect with the next sound.
            const std::string device = myDevice;
            // Unlocked while playing, so that Play, Stop and Interrupted can take the mutex.
            lock.unlock();
            const bool played = PlayOn(device, *samples);
            lock.lock();
            // Only a failed open or set-up counts as silent; a sound cut short, or ended by a
            // write error, counts as played.
            ++(played ? myCounts.played : myCounts.silent);
        }
    }

    // A newer sound or the end of the run cuts the sound short.
    bool Interrupted() {
        std::lock_guard lock(myMutex);
        return myQuit || myPending;
    }

    // False when there is no device to play on.
    bool PlayOn(const std::string &device, const Sound::Samples &samples) {
        snd_pcm_t *pcm = nullptr;
        // Opened without waiting for a busy device; written and drained with waiting.
        if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
        std::unique_ptr<snd_pcm_t, int (*)(snd_pcm_t *)> closer(pcm, snd_pcm_close);
        // A latency of 200000 microseconds, with ALSA allowed to resample (the 1).
        if (snd_pcm_nonblock(pcm, 0) < 0 ||
            snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, samples.channels,
                               samples.rate, 1, 200000) < 0)
            return false;
        const auto total = snd_pcm_uframes_t(samples.frames.size() / samples.channels);
        for (snd_pcm_uframes_t done = 0; done < total;) {
            // Checked before every chunk of kChunk frames: at 44100 Hz, about every 23 ms.
            if (Interrupted()) {
                snd_pcm_drop(pcm);
                return true;
            }
            snd_pcm_sframes_t n = snd_pcm_writei(pcm, samples.frames.data() + done * samples.channels,
                                                 std::min(kChunk, total - done));
            // The recovery runs with its messages silenced; a result still negative ends the play.
            if (n < 0) n = snd_pcm_recover(pcm, int(n), 1);
            if (n < 0) return true;
            done += snd_pcm_uframes_t(n);
        }
        snd_pcm_drain(pcm);
        return true;
    }

    std::mutex myMutex;
    std::condition_variable myWake;
    std::shared_ptr<const Sound::Samples> myPending;
    bool myQuit = false;
    std::string myDevice = "default";
    testing::PlayCounts myCounts;
    std::thread myWorker;
};

}  // namespace

std::shared_ptr<Sound> Sound::Open(const std::string &path) {
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return nullptr;
    std::unique_ptr<SNDFILE, int (*)(SNDFILE *)> closer(file, sf_close);
    // kMostFrames is 2,880,000 frames, 60 seconds at 48000 Hz; from 1 to 8 channels are taken.
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1 || info.frames < 1 || info.frames > kMostFrames)
        return nullptr;
    auto samples = std::make_shared<Samples>();
    samples->channels = info.channels;
    samples->rate = info.samplerate;
    samples->frames.resize(size_t(info.frames) * size_t(info.channels));
    const sf_count_t read = sf_readf_short(file, samples->frames.data(), info.frames);
    if (read < 1) return nullptr;
    // Shrunk to the frames actually read when fewer came than announced.
    samples->frames.resize(size_t(read) * size_t(info.channels));
    return std::shared_ptr<Sound>(new Sound(std::move(samples)));
}

namespace {
std::atomic<const Sound *> gLastPlayed{nullptr};
}  // namespace

void Sound::Play() const {
    // Recorded before the samples are handed to the worker.
    gLastPlayed = this;
    Player::Shared().Play(mySamples);
}

void StopSounds() { Player::Shared().Stop(); }

namespace testing {

void UseSoundDevice(const std::string &device) { Player::Shared().UseDevice(device); }

PlayCounts FinishedPlays() { return Player::Shared().Counts(); }

const Sound *LastPlayed() { return gLastPlayed; }

}  // namespace testing

}  // namespace shell
