// A picture's mask hides what is white in it and shows what is black, without touching the
// colour it was made from.
#include "Picture.h"

#include <gtest/gtest.h>

using framework::Picture;

namespace {

// Flat fills a w×h image with one colour in the given format; the default ARGB32 keeps an opaque
// colour at alpha 255, which the mask then scales down.
QImage Flat(int w, int h, QColor colour, QImage::Format format = QImage::Format_ARGB32) {
    QImage image(w, h, format);
    image.fill(colour);
    return image;
}

}  // namespace

// Alpha becomes 255 minus the mask's grey level: black 0 keeps 255, white 255 gives 0, and grey
// 128 gives 127, give or take one for rounding.
TEST(PictureTest, MaskScalesAlphaByGreyLevel) {
    Picture picture(Flat(4, 1, Qt::red));
    QImage mask(4, 1, QImage::Format_Grayscale8);
    const uchar levels[] = {0, 255, 128, 0};
    for (int x = 0; x < 4; ++x) mask.setPixel(x, 0, qRgb(levels[x], levels[x], levels[x]));
    picture.SetMask(mask);

    const QImage out = picture.Composed();
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(out.pixel(1, 0)), 0);
    EXPECT_NEAR(qAlpha(out.pixel(2, 0)), 127, 1);
    EXPECT_EQ(qRed(out.pixel(1, 0)), 255) << "the colour stays; only alpha changes";
    EXPECT_EQ(qAlpha(picture.Colour().pixel(1, 0)), 255) << "the source colour is left alone";
}

// A 2×2 white mask is scaled to the picture's 8×8. The RGB32 colour is turned into ARGB32 so it
// can carry alpha, and the corner pixel (7,7) ends fully transparent.
TEST(PictureTest, MaskOfAnotherSizeOrFormatIsFitted) {
    Picture picture(Flat(8, 8, Qt::blue, QImage::Format_RGB32));
    picture.SetMask(Flat(2, 2, Qt::white, QImage::Format_RGB32));
    ASSERT_TRUE(picture.HasMask());
    EXPECT_EQ(picture.Mask().size(), QSize(8, 8));
    EXPECT_EQ(picture.Colour().format(), QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(picture.Composed().pixel(7, 7)), 0);
}

// A null QImage clears the mask, so Composed returns the colour unchanged; a default Picture holds
// no image.
TEST(PictureTest, NoMaskShowsEverything) {
    Picture picture(Flat(3, 3, Qt::green));
    picture.SetMask(QImage());
    EXPECT_FALSE(picture.HasMask());
    EXPECT_EQ(picture.Composed(), picture.Colour());
    EXPECT_TRUE(Picture().IsNull());
}
