#pragma once

namespace tabloom {

// An sRGB colour, each component in 0...1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static constexpr Color white(double level, double alpha = 1) { return {level, level, level, alpha}; }
    constexpr Color withAlpha(double newAlpha) const { return {red, green, blue, newAlpha}; }

    bool operator==(const Color&) const = default;
};

}  // namespace tabloom
