#include "VolumeQuestion.h"

#include "CFHolder.h"

#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Answer = std::optional<std::string>;

struct Asked {
    uint64_t number;
    std::shared_future<Answer> answer;
    std::chrono::steady_clock::time_point due;
    std::vector<std::function<void()>> whenAnswered;
};

// The questions not answered yet, by volume. Never destroyed: a worker that waited on a hung
// volume may come back while the process is ending.
struct Unanswered {
    std::mutex lock;
    std::map<FSVolumeRefNum, Asked> questions;
    uint64_t asked = 0;
};

Unanswered &TheUnanswered() {
    static auto *unanswered = new Unanswered;
    return *unanswered;
}

// The POSIX path of the volume's root, when the volume is reached through a file URL.
Answer FileURLPath(FSVolumeRefNum refNum) {
    CFURLRef url = nullptr;
    if (FSCopyURLForVolume(refNum, &url) != noErr || !url) return std::nullopt;
    const CFHolder<CFURLRef> holder(url);
    const CFHolder<CFStringRef> scheme(CFURLCopyScheme(url));
    if (!scheme || CFStringCompare(scheme.get(), CFSTR("file"), kCFCompareCaseInsensitive) != kCFCompareEqualTo)
        return std::nullopt;
    UInt8 path[1024];
    if (!CFURLGetFileSystemRepresentation(url, true, path, sizeof path)) return std::nullopt;
    return std::string(reinterpret_cast<const char *>(path));
}

// The tests in their order: each is reached only when the ones before it passed, so the Trash is
// made only on a volume other than the startup volume that has free space.
Answer QualifyingPath(FSVolumeRefNum refNum) {
    FSVolumeInfo info{};
    if (FSGetVolumeInfo(refNum, 0, nullptr, kFSVolInfoFlags | kFSVolInfoSizes, &info, nullptr, nullptr) != noErr ||
        (info.flags & kFSVolFlagDefaultVolumeMask) || info.freeBytes == 0)
        return std::nullopt;
    // Finding the Trash makes it when missing; a volume that cannot have one is skipped.
    FSRef trash;
    if (FSFindFolder(refNum, kTrashFolderType, kCreateFolder, &trash) != noErr) return std::nullopt;
    return FileURLPath(refNum);
}

void Ask(FSVolumeRefNum volume, const std::shared_ptr<std::promise<Answer>> &promise) {
    Answer answer = QualifyingPath(volume);
    std::vector<std::function<void()>> whenAnswered;
    {
        Unanswered &unanswered = TheUnanswered();
        const std::lock_guard lock(unanswered.lock);
        if (const auto asked = unanswered.questions.find(volume); asked != unanswered.questions.end()) {
            whenAnswered = std::move(asked->second.whenAnswered);
            unanswered.questions.erase(asked);
        }
    }
    // Taken off first: whoever asks from now on asks anew.
    promise->set_value(std::move(answer));
    for (const auto &call : whenAnswered) call();
}

}  // namespace

VolumeQuestion::VolumeQuestion(FSVolumeRefNum volume) : myVolume(volume) {
    Unanswered &unanswered = TheUnanswered();
    const std::lock_guard lock(unanswered.lock);
    if (const auto asked = unanswered.questions.find(volume); asked != unanswered.questions.end()) {
        myNumber = asked->second.number;
        myAnswer = asked->second.answer;
        myDue = asked->second.due;
        return;
    }
    myNumber = ++unanswered.asked;
    const auto promise = std::make_shared<std::promise<Answer>>();
    myAnswer = promise->get_future().share();
    myDue = Clock::now() + kAnswerTime;
    try {
        std::thread(Ask, volume, promise).detach();
    } catch (const std::system_error &) {
        promise->set_value(std::nullopt);  // no worker to ask on: skipped this time
        return;
    }
    unanswered.questions.emplace(volume, Asked{myNumber, myAnswer, myDue, {}});
}

bool VolumeQuestion::Answered() const {
    return myAnswer.wait_until(myDue) == std::future_status::ready;
}

void VolumeQuestion::WhenAnswered(std::function<void()> call) const {
    {
        Unanswered &unanswered = TheUnanswered();
        const std::lock_guard lock(unanswered.lock);
        if (const auto asked = unanswered.questions.find(myVolume);
            asked != unanswered.questions.end() && asked->second.number == myNumber) {
            asked->second.whenAnswered.push_back(std::move(call));
            return;
        }
    }
    // Taken off the list: its answer has come, or is being set.
    myAnswer.wait();
    call();
}

std::optional<std::string> VolumeQuestion::Path() const {
    return myAnswer.get();
}
