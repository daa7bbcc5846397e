// Pictures of the screen as a person sees it: once the drawing is over.
#pragma once

#include "TestSupport.h"

#include <QImage>

#include <chrono>
#include <functional>

namespace testsupport {

// The picture `grab` takes once what it shows stands still (two grabs a tenth of a second apart
// alike) and differs from `before` when one is given (the picture before a click, so that what
// the click draws is waited for too). Bounded: after ten seconds, the last picture taken.
inline QImage SettledPicture(const std::function<QImage()> &grab, const QImage &before = QImage()) {
    QImage last = grab();
    WaitUntil(
        [&] {
            const QImage next = grab();
            const bool settled = next == last && (before.isNull() || next != before);
            last = next;
            return settled;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(100));
    return last;
}

}  // namespace testsupport
