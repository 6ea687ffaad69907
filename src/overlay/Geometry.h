/*
 * Plain value types for positions, sizes and rectangles, each compared field by field through
 * defaulted equality.
 */
#pragma once

namespace tabloom {

// Points, sizes and rectangles in points, origin top left, y growing down.

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    // The max and mid values only lie to the right of or below minX and minY while width and
    // height are not negative.
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    Size size() const { return {width, height}; }

    bool operator==(const Rect&) const = default;
};

}  // namespace tabloom
