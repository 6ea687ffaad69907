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

}  // namespace tabloom
