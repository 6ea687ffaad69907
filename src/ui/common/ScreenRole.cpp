/*
 * Maps the sign-in state and the brand code to one of six root screens, and each screen to its
 * view's name.
 */
#include "ui/common/ScreenRole.h"

#include "ui/common/BrandUI.h"

namespace tabloom {

ScreenRole chooseRole(bool loginRequired, const std::string& brandValue) {
    // The "mx" default feeds only the "qv" test; the ZR test below reads the raw value.
    const std::string brand = brandValue.empty() ? "mx" : brandValue;
    if (brand == "qv") return loginRequired ? ScreenRole::qvLogin : ScreenRole::qvHome;
    if (BrandUI::fromBrand(brandValue) == BrandUI::Skin::zr) return loginRequired ? ScreenRole::zrLogin : ScreenRole::zrHome;
    return loginRequired ? ScreenRole::defaultLogin : ScreenRole::defaultHome;
}

std::string screenName(ScreenRole role) {
    switch (role) {
        case ScreenRole::qvLogin: return "QVLoginView";
        case ScreenRole::zrLogin: return "ZRLoginView";
        case ScreenRole::defaultLogin: return "LoginView";
        case ScreenRole::qvHome: return "QVHomeView";
        case ScreenRole::zrHome: return "ZRContentView";
        case ScreenRole::defaultHome: return "ContentView";
    }
    // Reached only for a value outside the six enumerators.
    return "LoginView";
}

}  // namespace tabloom
