#include "VolumeIterator.h"

#include "VolumeQuestion.h"

#include <optional>

bool VolumeIterator::Next() {
    // A step that finds no volume at the index keeps it, so a volume mounted there later is
    // found by the next step.
    for (;; ++myIndex) {
        FSVolumeRefNum refNum = kFSInvalidVolumeRefNum;
        const OSErr status = FSGetVolumeInfo(kFSInvalidVolumeRefNum, static_cast<FSVolumeIndex>(myIndex), &refNum,
                                             kFSVolInfoNone, nullptr, nullptr, nullptr);
        if (status == nsvErr) return false;
        if (status != noErr) continue;
        // A volume that has not answered in time is left out of this walk and asked again by the
        // next one.
        const VolumeQuestion question(refNum);
        if (!question.Answered()) {
            myLeftOut.emplace_back(refNum, question);
            continue;
        }
        const std::optional<std::string> path = question.Path();
        if (!path) continue;
        myPath = *path;
        myRefNum = refNum;
        ++myIndex;
        return true;
    }
}
