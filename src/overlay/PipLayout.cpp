#include "overlay/PipLayout.h"

namespace tabloom {

Size PipLayout::preferredContentSize() const {
    switch (value_) {
        case block: return {400, 300};
        case strip: return {420, 35};
        case ddz: return {128, 96};
    }
    return {400, 300};
}

Size PipLayout::leastContentSize() const {
    switch (value_) {
        // The drawing grid at scale 1: still readable, and narrow enough to
        // count as minimised.
        case block: return {128, 96};
        // As low as a window may be and still report its size.
        case strip: return {240, 20};
        case ddz: return {64, 48};
    }
    return {128, 96};
}

double PipLayout::aspect() const {
    const Size preferred = preferredContentSize();
    return preferred.width / preferred.height;
}

}  // namespace tabloom
