// The disabled and pressed looks of an icon: the faded mask, the darkened colours, a hidden
// pixel keeping its colour, and the source picture left exactly as it was.
#include "controls/InterfaceKitSupport.h"

#include <gtest/gtest.h>

using framework::Picture;
using namespace controls;

namespace {

// Four pixels: white, a channel at 128, a mid colour, and one the mask hides; the mask shows,
// hides and half shows.
Picture Source(bool withMask) {
    QImage colour(4, 1, QImage::Format_ARGB32);
    colour.setPixel(0, 0, qRgb(255, 255, 255));
    colour.setPixel(1, 0, qRgb(128, 129, 0));
    colour.setPixel(2, 0, qRgb(200, 100, 30));
    colour.setPixel(3, 0, qRgb(250, 10, 140));
    Picture picture(colour);
    if (withMask) {
        QImage mask(4, 1, QImage::Format_Grayscale8);
        const uchar levels[] = {0, 128, 2, 255};
        for (int x = 0; x < 4; ++x) mask.scanLine(0)[x] = levels[x];
        picture.SetMask(mask);
    }
    return picture;
}

int MaskAt(const Picture &picture, int x) { return picture.Mask().constScanLine(0)[x]; }

}  // namespace

TEST(IconEffectsTest, DisabledFadesTheMaskAndKeepsTheColours) {
    const Picture source = Source(true);
    const auto disabled = AsDisabledIcon(source);
    ASSERT_TRUE(disabled->HasMask());
    EXPECT_EQ(disabled->Colour(), source.Colour());
    // 128 + i * 127/255 with the fraction dropped: 0 -> 128, 128 -> 191, 2 -> 128, 255 -> 255.
    const int expected[] = {128, 191, 128, 255};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(MaskAt(*disabled, x), expected[x]) << x;
}

TEST(IconEffectsTest, PressedDarkensTheColoursAndKeepsTheMask) {
    const Picture source = Source(true);
    const auto pressed = AsPressedIcon(source);
    EXPECT_EQ(pressed->Mask(), source.Mask());
    const QRgb expected[] = {qRgb(127, 127, 127), qRgb(0, 1, 0), qRgb(72, 0, 0), qRgb(122, 0, 12)};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pressed->Colour().pixel(x, 0), expected[x]) << x;
    EXPECT_EQ(MaskAt(*pressed, 3), 255) << "the hidden pixel keeps its (darkened) colour, still hidden";
}

TEST(IconEffectsTest, SourceIsLeftAsItWas) {
    for (bool withMask : {true, false}) {
        SCOPED_TRACE(withMask);
        Picture source = Source(withMask);
        const Picture before = source;
        const auto disabled = AsDisabledIcon(source);
        const auto pressed = AsPressedIcon(source);
        EXPECT_EQ(source.Colour(), before.Colour());
        EXPECT_EQ(source.HasMask(), withMask) << "no mask is added to the source";
        EXPECT_EQ(source.Mask(), before.Mask());
        EXPECT_EQ(disabled->Width(), 4);
        EXPECT_EQ(pressed->Height(), 1);
    }
}

TEST(IconEffectsTest, AMissingMaskCountsAsAllShown) {
    const Picture source = Source(false);
    const auto disabled = AsDisabledIcon(source);
    ASSERT_TRUE(disabled->HasMask());
    for (int x = 0; x < 4; ++x) EXPECT_EQ(MaskAt(*disabled, x), 128) << "half shown";
    EXPECT_EQ(qAlpha(disabled->Composed().pixel(0, 0)), 127);
    const auto pressed = AsPressedIcon(source);
    EXPECT_FALSE(pressed->HasMask());
    EXPECT_EQ(qAlpha(pressed->Composed().pixel(2, 0)), 255);
}
