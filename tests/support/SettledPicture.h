// Pictures of the screen as a person sees it: once the drawing is over.
#pragma once

#include "TestSupport.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>

namespace testsupport {

// A window's frame, or a screen before anything is drawn on it, holds a few colours; a page with
// its controls drawn holds many more (its text is smoothed at the edges).
constexpr size_t kFrameColours = 30;

// How many colours the picture holds, counted up to `enough`.
inline size_t Colours(const QImage &image, size_t enough = SIZE_MAX) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    std::set<QRgb> colours;
    for (int y = 0; y < rgb.height() && colours.size() < enough; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        colours.insert(line, line + rgb.width());
    }
    return colours.size();
}

// Whether the picture shows more than a frame: a window whose page has been painted.
inline bool Drawn(const QImage &image) { return Colours(image, kFrameColours + 1) > kFrameColours; }

// What a picture should show to be worth keeping.
using PictureCheck = std::function<bool(const QImage &)>;

// The picture `grab` takes once it shows what the test looks for (`shows`: by default more
// colours than a frame's), differs from `before` when one is given (the picture before a click,
// so that what the click draws is waited for too), and stands still (two grabs a tenth of a
// second apart alike): a window not yet painted stands still too. Bounded: after ten seconds,
// the last picture taken.
inline QImage SettledPicture(const std::function<QImage()> &grab, const QImage &before = QImage(),
                             const PictureCheck &shows = Drawn) {
    QImage last = grab();
    WaitUntil(
        [&] {
            const QImage next = grab();
            const bool settled = next == last && shows(next) && (before.isNull() || next != before);
            last = next;
            return settled;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(100));
    return last;
}

// Keeps the picture in the file; fails when it does not show what the test looks for (by
// default: when it is blank, as a blank picture teaches nobody anything) or cannot be written.
inline ::testing::AssertionResult KeptPicture(const QImage &picture, const std::string &path,
                                              const PictureCheck &shows = Drawn) {
    if (!picture.save(QString::fromStdString(path))) return ::testing::AssertionFailure() << "not written: " << path;
    if (!shows(picture))
        return ::testing::AssertionFailure() << "not what the test looks for (" << Colours(picture) << " colours, "
                                             << picture.width() << "x" << picture.height() << "): " << path;
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport
