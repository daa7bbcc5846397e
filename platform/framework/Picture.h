// A picture as the GUI framework keeps it: a colour image and a mask of its own, grey where
// black shows and white hides. Drawing uses Composed(), the colour with the mask as alpha.
#pragma once

#include <QImage>

#include <memory>

namespace framework {

class Picture {
public:
    Picture() = default;
    // The colour is kept as non-premultiplied ARGB32.
    explicit Picture(const QImage &colour);

    bool IsNull() const { return myColour.isNull(); }
    int Width() const { return myColour.width(); }
    int Height() const { return myColour.height(); }

    const QImage &Colour() const { return myColour; }
    QImage &Colour() { return myColour; }

    // Null while the picture has no mask: then every pixel shows as its own alpha says.
    const QImage &Mask() const { return myMask; }
    bool HasMask() const { return !myMask.isNull(); }
    // Draws the grey levels of the given picture into this picture's mask, scaled to its size.
    void SetMask(const QImage &mask);

    // The colour with the mask applied: a pixel's alpha is scaled by how much the mask shows it.
    QImage Composed() const;

private:
    QImage myColour;
    QImage myMask;
};

using PicturePtr = std::shared_ptr<Picture>;

}  // namespace framework
