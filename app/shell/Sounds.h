// The built-in sounds, played when a recovery run ends. Each accessor loads its file from the
// bundle's Resources folder on its first call and answers that sound, or null, for the rest of
// the run: a sound that could not be loaded then is not tried again. Main thread only.
#pragma once

#include "Sound.h"

namespace shell {

SoundPtr ItemTrashedSound();    // "ItemTrashedSound.aif", the choice "trashed"
SoundPtr ItemMovedSound();      // "ItemMovedSound.aif", the choice "moved"
SoundPtr ItemRecoveredSound();  // "ItemRecoveredSound.aif", the choice "recovered"

// The end of the run: stops what is playing and lets the three sounds go.
void ReleaseSounds();

}  // namespace shell
