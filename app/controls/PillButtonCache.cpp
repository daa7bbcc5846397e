/*
 * Holds the piece pictures in one function-local optional map, where an empty optional means not
 * loaded. Load fills it only when it is empty, and CachedImage reads it, throwing on an unloaded
 * cache or an unknown key. Release empties it, so a later Load calls the shell functions again.
 */
#include "PillButtonCache.h"

#include "Errors.h"

#include "shell/Pictures.h"

#include <map>
#include <optional>

namespace controls {

namespace {

std::optional<std::map<QString, framework::PicturePtr>> &Cache() {
    static std::optional<std::map<QString, framework::PicturePtr>> cache;
    return cache;
}

}  // namespace

void PillButtonCache::Load() {
    // Every later call returns here, so the pictures are read once until Release.
    if (Cache()) return;
    Cache() = std::map<QString, framework::PicturePtr>{
        {"PopNormLeft", shell::popnormleft()},
        {"PopNormMid", shell::popnormmid()},
        {"PopNormRightNM", shell::popnormrightnomenu()},
        {"PopNormRight", shell::popnormright()},
        {"PopDisRight", shell::popdisright()},
        {"MaskLeft", shell::maskleft()},
        {"MaskMid", shell::maskmid()},
        {"MaskRight", shell::maskright()},
        {"PopClickLeft", shell::popclickleft()},
        {"PopClickMid", shell::popclickmid()},
        {"PopClickRightNM", shell::popclickrightnomenu()},
        {"PopClickRight", shell::popclickright()},
    };
}

framework::PicturePtr PillButtonCache::CachedImage(const QString &key) {
    if (!Cache()) throw framework::NilObjectException();
    const auto found = Cache()->find(key);
    if (found == Cache()->end()) throw framework::OutOfBoundsException();
    return found->second;
}

void PillButtonCache::Release() { Cache().reset(); }

}  // namespace controls
