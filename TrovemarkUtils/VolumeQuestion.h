// What the volume iterator asks of one volume, asked where a volume that does not answer holds
// nobody up. A file system whose server hangs (a FUSE stick whose server stopped, a share whose
// server went away) keeps whoever asks it waiting in the kernel, for minutes. So the question
// runs on a worker of its own and is waited for a bounded time from when it was asked; a volume
// has one question at a time, shared by all who ask until it is answered, so that a hung volume
// holds one worker, not one per refresh.
#pragma once

#include <CoreServices/Files.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>

class VolumeQuestion {
public:
    // How long a question is waited for, from when it was asked.
    static constexpr std::chrono::milliseconds kAnswerTime{2000};

    // Asks the volume, or joins the question to it that is still unanswered.
    explicit VolumeQuestion(FSVolumeRefNum volume);

    // Waits for the answer until the question is kAnswerTime old; false when it has not come.
    bool Answered() const;
    // Calls `call` once the answer has come: on the worker as it comes, or at once when it has;
    // never while the volume does not answer.
    void WhenAnswered(std::function<void()> call) const;
    // Once answered: the POSIX path of the volume's root when the volume qualifies (free space,
    // a Trash of the user's, made when missing, and a file URL), else nothing.
    std::optional<std::string> Path() const;

private:
    using Clock = std::chrono::steady_clock;
    FSVolumeRefNum myVolume;
    uint64_t myNumber = 0;  // tells this question from a later one to the same volume
    std::shared_future<std::optional<std::string>> myAnswer;
    Clock::time_point myDue;
};
