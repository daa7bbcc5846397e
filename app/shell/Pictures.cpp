/*
 * Each picture accessor owns a function-local CachedPicture that loads its file from the resources
 * on demand. The cache drops the picture and reloads whenever resources::Generation changes. A
 * load that fails leaves it null and is tried again at the next call. A mask is fetched through
 * another accessor, so the first load of a masked picture also loads its mask.
 */
#include "Pictures.h"

#include "ResourceFiles.h"

#include <QImageReader>

namespace shell {
namespace {

using framework::PicturePtr;
using Accessor = PicturePtr (*)();

// One accessor's cache: the picture once it has loaded, and the generation it loaded under.
class CachedPicture {
public:
    // The file name is held as a pointer, so it must outlive the cache; every use here passes a
    // string literal.
    explicit CachedPicture(const char *file, Accessor mask = nullptr) : myFile(file), myMask(mask) {}

    PicturePtr Get() {
        // A picture loaded under another generation is stale: it is dropped so that the next line
        // loads afresh.
        if (myGeneration != resources::Generation()) myPicture.reset();
        if (!myPicture) Load();
        return myPicture;
    }

private:
    void Load() {
        const auto file = resources::File(myFile);
        if (!file) return;
        // The reader follows a link of that name to its target, and tells the format by content.
        QImageReader reader(file->POSIXPath());
        reader.setDecideFormatFromContent(true);
        const QImage image = reader.read();
        if (image.isNull()) return;
        myPicture = std::make_shared<framework::Picture>(image);
        // The generation is recorded only after a successful read; a failed load leaves the
        // picture null, so the next call tries again.
        myGeneration = resources::Generation();
        // The mask is applied only here, at load; a mask that fails to load leaves the picture
        // unmasked until the next reload.
        if (myMask)
            if (const PicturePtr mask = myMask()) myPicture->SetMask(mask->Colour());
    }

    const char *myFile;
    Accessor myMask;
    PicturePtr myPicture;
    uint64_t myGeneration = 0;
};

}  // namespace

// Defines the accessor declared in Pictures.h; its static cache is built on the first call.
#define TM_PICTURE(accessor, file, mask)   \
    PicturePtr accessor() {                \
        static CachedPicture cache(file, mask); \
        return cache.Get();                \
    }

TM_PICTURE(DotMask, "DotMask.tiff", nullptr)
TM_PICTURE(RedDot, "RedDot.tiff", DotMask)
TM_PICTURE(GreenDot, "GreenDot.tiff", DotMask)
TM_PICTURE(YellowDot, "YellowDot.tif", DotMask)
TM_PICTURE(protecticon, "protecticon.png", nullptr)
TM_PICTURE(recovericon, "recovericon.png", nullptr)
TM_PICTURE(prefsicon, "prefsicon.png", nullptr)
TM_PICTURE(enabledicon, "enabledicon.png", nullptr)
TM_PICTURE(disabledicon, "disabledicon.png", nullptr)
TM_PICTURE(refreshbuttonmask, "refreshbuttonmask.png", nullptr)
TM_PICTURE(refreshpressedmask, "refreshpressedmask.png", nullptr)
TM_PICTURE(refreshbuttonregular, "refreshbuttonregular.png", refreshbuttonmask)
TM_PICTURE(refreshbuttonpressed, "refreshbuttonpressed.png", refreshpressedmask)
TM_PICTURE(appicon, "appicon.png", nullptr)
TM_PICTURE(cautionmask, "cautionmask.png", nullptr)
TM_PICTURE(cautionicon, "cautionicon.png", cautionmask)
TM_PICTURE(popnormleft, "pop-norm-left.jpg", nullptr)
TM_PICTURE(popnormmid, "pop-norm-mid.jpg", nullptr)
TM_PICTURE(popnormrightnomenu, "pop-norm-right-nomenu.jpg", nullptr)
TM_PICTURE(popnormright, "pop-norm-right.jpg", nullptr)
TM_PICTURE(popdisright, "pop-dis-right.jpg", nullptr)
TM_PICTURE(maskleft, "mask_left.jpg", nullptr)
TM_PICTURE(maskmid, "mask_mid.jpg", nullptr)
TM_PICTURE(maskright, "mask_right.jpg", nullptr)
TM_PICTURE(popclickleft, "pop-click-left.jpg", nullptr)
TM_PICTURE(popclickmid, "pop-click-mid.jpg", nullptr)
TM_PICTURE(popclickrightnomenu, "pop-click-right-nomenu.jpg", nullptr)
TM_PICTURE(popclickright, "pop-click-right.jpg", nullptr)

#undef TM_PICTURE

}  // namespace shell
