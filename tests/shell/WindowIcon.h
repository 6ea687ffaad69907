#pragma once

#include <QImage>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/XWindows.h"

namespace tabloom::test {

// The pictures of a _NET_WM_ICON value: for each, its width and height, then
// that many ARGB words, row by row. Nothing when the value is not of that
// form (a wrong type or format, a count that runs past its end, no picture).
inline std::optional<std::vector<QImage>> iconPictures(const WindowProperty& property) {
    if (property.type != "CARDINAL" || property.format != 32 || property.bytes.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint32_t> words(property.bytes.size() / 4);
    std::memcpy(words.data(), property.bytes.data(), property.bytes.size());
    std::vector<QImage> pictures;
    for (std::size_t at = 0; at < words.size();) {
        if (words.size() - at < 2) return std::nullopt;
        const std::uint32_t width = words[at], height = words[at + 1];
        at += 2;
        if (width == 0 || height == 0 || width > 4096 || height > 4096 || words.size() - at < std::size_t{width} * height)
            return std::nullopt;
        QImage picture(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
        for (std::uint32_t y = 0; y < height; ++y)
            std::memcpy(picture.scanLine(static_cast<int>(y)), words.data() + at + std::size_t{y} * width, width * 4);
        at += std::size_t{width} * height;
        pictures.push_back(picture);
    }
    if (pictures.empty()) return std::nullopt;
    return pictures;
}

// The mark is a rounded square: drawn in the middle, clear in the corners.
inline bool looksLikeTheMark(const QImage& picture) {
    const int w = picture.width(), h = picture.height();
    return qAlpha(picture.pixel(w / 2, h / 2)) == 255 && qAlpha(picture.pixel(0, 0)) < 64 &&
           qAlpha(picture.pixel(w - 1, h - 1)) < 64;
}

}  // namespace tabloom::test
