#include "VolumeIterator.h"

#include "TrovemarkUtils.h"

#include "TrovemarkUtils/TrovemarkUtils.h"

#include <Errors.h>

namespace model {

using TrovemarkUtils::Library;

VolumeIterator::VolumeIterator() : myInstance(TM_SOFT(Library(), VolumeIteratorCreate)()) {}

VolumeIterator::~VolumeIterator() {
    if (!myInstance) return;
    try {
        TM_SOFT(Library(), VolumeIteratorClose)(myInstance);
    } catch (const framework::FunctionNotFoundException &) {
        // A destructor cannot pass the error on; the iterator is the library's to lose.
    }
}

bool VolumeIterator::Retrieve() { return myInstance && TM_SOFT(Library(), VolumeIteratorNext)(myInstance); }

// The library's text is its own until the next call on this thread: copied at once.
QString VolumeIterator::VolumePath() const {
    if (!myInstance) return {};
    return QString::fromUtf8(TM_SOFT(Library(), VolumeIteratorGetVolumePath)(myInstance));
}

int32_t VolumeIterator::VolumeRefNum() const {
    return myInstance ? TM_SOFT(Library(), VolumeIteratorGetVolumeRefNum)(myInstance) : 0;
}

}  // namespace model
