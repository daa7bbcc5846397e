// The built-in pictures: one accessor per picture file of the bundle's Resources folder.
// An accessor loads its file on first use and from then on answers the same picture; while
// the folder or the file cannot be read it answers null and tries again at the next call.
// A picture with a mask picture gets that mask once, when it loads; when the mask picture
// cannot be loaded the picture shows without a mask. Main thread only.
#pragma once

#include <Picture.h>

#include <QString>

namespace shell {

// The status light, 16 by 16, each masked by DotMask.
framework::PicturePtr RedDot();
framework::PicturePtr GreenDot();
framework::PicturePtr YellowDot();
framework::PicturePtr DotMask();

// Toolbar buttons, 32 by 32.
framework::PicturePtr protecticon();
framework::PicturePtr recovericon();
framework::PicturePtr prefsicon();

// Volume list, 16 by 16.
framework::PicturePtr enabledicon();
framework::PicturePtr disabledicon();

// The refresh button, 14 by 14, each with its own mask.
framework::PicturePtr refreshbuttonregular();
framework::PicturePtr refreshbuttonmask();
framework::PicturePtr refreshbuttonpressed();
framework::PicturePtr refreshpressedmask();

framework::PicturePtr appicon();  // 64 by 64
framework::PicturePtr cautionicon();  // 16 by 16, masked by cautionmask
framework::PicturePtr cautionmask();

// Pill button pieces, 19 rows high: left ends 14 wide, middles 10 wide (stretched), right
// ends 18 wide. The mask pieces are plain pictures, black where the pill shows.
framework::PicturePtr popnormleft();
framework::PicturePtr popnormmid();
framework::PicturePtr popnormrightnomenu();
framework::PicturePtr popnormright();
framework::PicturePtr popdisright();
framework::PicturePtr maskleft();
framework::PicturePtr maskmid();
framework::PicturePtr maskright();
framework::PicturePtr popclickleft();
framework::PicturePtr popclickmid();
framework::PicturePtr popclickrightnomenu();
framework::PicturePtr popclickright();

namespace testing {
// Points every picture and sound accessor at this folder (an empty path: the bundle's own
// Resources folder again) and forgets what they have loaded, so each loads afresh.
void UseResourcesFolder(const QString &path);
}  // namespace testing

}  // namespace shell
