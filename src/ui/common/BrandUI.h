#pragma once

#include <string>

namespace tabloom {

// The design system a build draws with: the ZR skin or the standard one.
namespace BrandUI {

enum class Skin { standard, zr };

// ZR only when "TabloomBrand" is exactly "zr".
Skin fromBrand(const std::string& brandValue);
Skin current();

}  // namespace BrandUI
}  // namespace tabloom
