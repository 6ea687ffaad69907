#include "support/BroadcastBundle.h"

#include <fstream>
#include <sstream>
#include <string>

namespace tabloom::test {

std::filesystem::path writeBroadcastBundle(const std::filesystem::path& dir, std::uint16_t port) {
    std::ifstream in(std::filesystem::path(TABLOOM_APP_DIR) / "tabloom_broadcast" / "Info.plist");
    std::stringstream text;
    text << in.rdbuf();
    std::string plist = text.str();
    const auto keyAt = plist.find("<key>TabloomLoopbackPort</key>");
    const auto start = plist.find("<string>", keyAt) + 8;
    plist.replace(start, plist.find("</string>", start) - start, std::to_string(port));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Info.plist") << plist;
    return dir;
}

}  // namespace tabloom::test
