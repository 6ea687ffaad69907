#pragma once

#include <string>

namespace tabloom {

// The six screens the root can show once the build is ready.
enum class ScreenRole { qvLogin, zrLogin, defaultLogin, qvHome, zrHome, defaultHome };

// Sign-in while `loginRequired`, else home; of the QV skin for brand "qv",
// of the ZR skin for "zr", of the default skin otherwise. Brand codes match
// exactly: "QV" or "Zr" get the default skin.
ScreenRole chooseRole(bool loginRequired, const std::string& brandValue);

// The view that fills the role.
std::string screenName(ScreenRole role);

}  // namespace tabloom
