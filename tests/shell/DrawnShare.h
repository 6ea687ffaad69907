#pragma once

#include <QImage>

namespace tabloom::test {

// Share of pixels that differ from the top-left one: 0 for a blank frame.
inline double drawnShare(const QImage& image) {
    const QRgb background = image.pixel(0, 0);
    qint64 drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) drawn += image.pixel(x, y) != background;
    return static_cast<double>(drawn) / (static_cast<double>(image.width()) * image.height());
}

}  // namespace tabloom::test
