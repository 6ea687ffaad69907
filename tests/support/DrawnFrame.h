#pragma once

#include <QImage>
#include <QPoint>
#include <cstdlib>

namespace tabloom::test {

// The share of `frame`'s pixels that `screen` (as another X client reads
// it) shows otherwise, with the frame's top left corner at `origin`; only
// the part of the frame on the screen counts. A frame of another size, an
// older page or a black window differs in most of its pixels.
inline double differingShare(const QImage& screen, QPoint origin, const QImage& frame) {
    const QImage shown = screen.convertToFormat(QImage::Format_RGB32);
    const QImage drawn = frame.convertToFormat(QImage::Format_RGB32);
    long compared = 0;
    long differing = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QPoint at = origin + QPoint(x, y);
            if (!shown.valid(at)) continue;
            const QRgb a = shown.pixel(at);
            const QRgb b = drawn.pixel(x, y);
            ++compared;
            differing += std::abs(qRed(a) - qRed(b)) > 8 || std::abs(qGreen(a) - qGreen(b)) > 8 ||
                         std::abs(qBlue(a) - qBlue(b)) > 8;
        }
    }
    return compared ? double(differing) / double(compared) : 1.0;
}

}  // namespace tabloom::test
