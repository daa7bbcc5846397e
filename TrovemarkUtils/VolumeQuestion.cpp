#include "VolumeQuestion.h"

#include "CFHolder.h"

#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace {

using Answer = std::optional<std::string>;

struct Asked {
    std::shared_future<Answer> answer;
    std::chrono::steady_clock::time_point due;
};

// The questions not answered yet, by volume. Never destroyed: a worker that waited on a hung
// volume may come back while the process is ending.
struct Unanswered {
    std::mutex lock;
    std::map<FSVolumeRefNum, Asked> questions;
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
    {
        Unanswered &unanswered = TheUnanswered();
        const std::lock_guard lock(unanswered.lock);
        unanswered.questions.erase(volume);
    }
    // Taken off first: whoever asks from now on asks anew.
    promise->set_value(std::move(answer));
}

}  // namespace

VolumeQuestion::VolumeQuestion(FSVolumeRefNum volume) {
    Unanswered &unanswered = TheUnanswered();
    const std::lock_guard lock(unanswered.lock);
    if (const auto asked = unanswered.questions.find(volume); asked != unanswered.questions.end()) {
        myAnswer = asked->second.answer;
        myDue = asked->second.due;
        return;
    }
    const auto promise = std::make_shared<std::promise<Answer>>();
    myAnswer = promise->get_future().share();
    myDue = Clock::now() + kAnswerTime;
    try {
        std::thread(Ask, volume, promise).detach();
    } catch (const std::system_error &) {
        promise->set_value(std::nullopt);  // no worker to ask on: skipped this time
        return;
    }
    unanswered.questions.emplace(volume, Asked{myAnswer, myDue});
}

bool VolumeQuestion::Answered() const {
    return myAnswer.wait_until(myDue) == std::future_status::ready;
}

std::optional<std::string> VolumeQuestion::Path() const {
    return myAnswer.get();
}
