/*
 * Picks the first screen: the root for an exact "YES", otherwise the ZR skin's unavailable screen
 * or the generic not-configured one.
 */
#include "ui/common/ReadyGate.h"

#include "ui/common/BrandUI.h"

namespace tabloom {

GateScreen readyGate(const std::string& readyValue, const std::string& brandValue) {
    if (readyValue == "YES") return GateScreen::root;
    return BrandUI::fromBrand(brandValue) == BrandUI::Skin::zr ? GateScreen::zrUnavailable : GateScreen::notConfigured;
}

}  // namespace tabloom
