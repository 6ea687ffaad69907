/*
 * Copies the built application's Info.plist into a test directory, replacing the text of chosen
 * string values found by their keys.
 */
#include "support/AppBundle.h"

#include "support/FreePort.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tabloom::test {

void writeAppBundle(const std::filesystem::path& dir, const std::map<std::string, std::string>& changes) {
    // Programs of tests that run side by side never share a loopback port.
    std::map<std::string, std::string> values{{"TabloomLoopbackPort", std::to_string(freeLoopbackPort())}};
    for (const auto& [key, value] : changes) values[key] = value;
    std::ifstream in(std::filesystem::path(TABLOOM_APP_DIR) / "tabloom" / "Info.plist", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string plist = text.str();
    for (const auto& [key, value] : values) {
        const auto keyAt = plist.find("<key>" + key + "</key>");
        // A missing key fails the test and returns before anything is written.
        ASSERT_NE(keyAt, std::string::npos) << key;
        // The value is the text between the first <string> after the key and the next </string>;
        // adding 8 skips the opening tag itself.
        const auto start = plist.find("<string>", keyAt) + 8;
        plist.replace(start, plist.find("</string>", start) - start, value);
    }
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Info.plist") << plist;
}

}  // namespace tabloom::test
