#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/XcbConnection.h"

namespace tabloom::test {

// The pointer's shape as another X client reads it (XFixes): the cursor's
// serial, its name where the cursor was made from a theme, and the size of
// its drawn (not transparent) part.
struct PointerShape {
    std::uint32_t serial = 0;
    std::string name;
    int drawnWidth = 0;
    int drawnHeight = 0;
};

// Nothing when the server offers no XFixes cursor images.
std::optional<PointerShape> pointerShape(const XcbConnection& connection);

}  // namespace tabloom::test
