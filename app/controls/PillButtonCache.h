// The twelve piece pictures of the pill button, read from the application shell once per
// process, by the first pill button that opens, and shared by all of them.
#pragma once

#include "Picture.h"

#include <QString>

namespace controls {

class PillButtonCache {
public:
    PillButtonCache() = delete;

    // Fills the cache when it has not been filled yet; a picture the shell cannot load then is
    // held as null for the rest of the run.
    static void Load();
    // The picture under one of the twelve keys ("PopNormLeft" ...): the nil-object error before
    // the first Load, the out-of-bounds error for another key.
    static framework::PicturePtr CachedImage(const QString &key);
    // Lets the pictures go; the last steps of the application's run.
    static void Release();
};

}  // namespace controls
