#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tabloom::plat {

// The ScreenCast portal's restore token for the screen or window the user
// chose, kept so later recordings start without asking again. It lives in
// the program's own settings folder (configDirectory()/screen-share-token,
// mode 0600), written and read through the folder's descriptor, never
// through a link. Deleting the file makes the next recording ask.
namespace ScreenShareToken {

std::filesystem::path path();
// The kept token; nullopt when there is none or the file holds no token.
std::optional<std::string> load();
// False (with the reason in `problem`) when it could not be kept.
bool save(const std::string& token, std::string& problem);
void forget();
// Whether `text` has the form of a portal restore token (a UUID): the portal
// refuses the whole request for any other.
bool wellFormed(std::string_view text);

}  // namespace ScreenShareToken
}  // namespace tabloom::plat
