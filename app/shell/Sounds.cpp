#include "Sounds.h"

#include "ResourceFiles.h"

namespace shell {
namespace {

// One accessor's sound and whether its load was tried, under the generation it was tried in.
class KeptSound {
public:
    explicit KeptSound(const char *file) : myFile(file) {}

    SoundPtr Get() {
        if (myAttempted && myGeneration == resources::Generation()) return mySound;
        // Marked first: an error while finding the file is not tried again either.
        myAttempted = true;
        myGeneration = resources::Generation();
        mySound.reset();
        if (const auto file = resources::File(myFile)) mySound = Sound::Open(file->NativePath());
        return mySound;
    }

    void Release() { mySound.reset(); }

private:
    const char *myFile;
    bool myAttempted = false;
    uint64_t myGeneration = 0;
    SoundPtr mySound;
};

KeptSound gTrashed("ItemTrashedSound.aif");
KeptSound gMoved("ItemMovedSound.aif");
KeptSound gRecovered("ItemRecoveredSound.aif");

}  // namespace

SoundPtr ItemTrashedSound() { return gTrashed.Get(); }

SoundPtr ItemMovedSound() { return gMoved.Get(); }

SoundPtr ItemRecoveredSound() { return gRecovered.Get(); }

void ReleaseSounds() {
    StopSounds();
    for (KeptSound *kept : {&gTrashed, &gMoved, &gRecovered}) kept->Release();
}

}  // namespace shell
