/*
 * Picks the skin from the build's "TabloomBrand" value; anything but "zr" gives standard.
 */
#include "ui/common/BrandUI.h"

#include "shared/BuildEnvironment.h"

namespace tabloom::BrandUI {

Skin fromBrand(const std::string& brandValue) { return brandValue == "zr" ? Skin::zr : Skin::standard; }

Skin current() { return fromBrand(BuildEnvironment::string("TabloomBrand")); }

}  // namespace tabloom::BrandUI
