/*
 * Checks the property-list bundle: parsing plist data or files into a dictionary, typed lookups
 * that answer only for matching value types, agreement between the two generated Info.plists, and
 * replacing the main bundle for a scope.
 */
#include "platform/Bundle.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/ScopedBundle.h"

namespace tabloom::plat {
namespace {

TEST(Bundle, KeepsStringsApartFromOtherValues) {
    auto bundle = Bundle::fromPlistData(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>Text</key><string>  Hello  </string>
  <key>Number</key><integer>42</integer>
  <key>Flag</key><true/>
  <key>List</key><array><string>x</string></array>
  <key>Empty</key><string></string>
</dict></plist>)");
    ASSERT_TRUE(bundle);
    // string() answers only for string values, keeping blanks and empty strings. Numbers,
    // booleans, arrays and absent keys give no value, while value() still exposes the integer as
    // int64.
    EXPECT_EQ(bundle->string("Text"), "  Hello  ");
    EXPECT_EQ(bundle->string("Empty"), "");
    EXPECT_EQ(bundle->string("Number"), std::nullopt);
    EXPECT_EQ(bundle->string("Flag"), std::nullopt);
    EXPECT_EQ(bundle->string("List"), std::nullopt);
    EXPECT_EQ(bundle->string("Missing"), std::nullopt);
    ASSERT_NE(bundle->value("Number"), nullptr);
    EXPECT_EQ(std::get<std::int64_t>(*bundle->value("Number")), 42);
}

// Empty data, text that is not a plist, and a plist whose root is not a dictionary all give no
// bundle.
TEST(Bundle, RefusesWhatIsNotAPropertyListDictionary) {
    EXPECT_FALSE(Bundle::fromPlistData(""));
    EXPECT_FALSE(Bundle::fromPlistData("not a plist"));
    EXPECT_FALSE(Bundle::fromPlistData(R"(<plist version="1.0"><array/></plist>)"));
}

// Both plists are read from the build's output directory. The port must be present, and the app
// and broadcast extension must carry equal port, app group and readiness values.
TEST(Bundle, GeneratedInfoPlistsAgreeOnTheLoopbackPort) {
    auto app = Bundle::fromPlistFile(std::string(TABLOOM_APP_DIR) + "/tabloom/Info.plist");
    auto ext = Bundle::fromPlistFile(std::string(TABLOOM_APP_DIR) + "/tabloom_broadcast/Info.plist");
    ASSERT_TRUE(app && ext);
    ASSERT_TRUE(app->string("TabloomLoopbackPort"));
    EXPECT_EQ(app->string("TabloomLoopbackPort"), ext->string("TabloomLoopbackPort"));
    EXPECT_EQ(app->string("TabloomAppGroupID"), ext->string("TabloomAppGroupID"));
    EXPECT_EQ(app->string("TabloomEnvironmentReady"), ext->string("TabloomEnvironmentReady"));
}

// A ScopedBundle replaces the main bundle while it lives; when its scope ends, main() gives back
// the bundle it gave before.
TEST(Bundle, MainCanBeReplacedAndRestored) {
    auto before = Bundle::main();
    {
        test::ScopedBundle scoped({{"Key", std::string("value")}});
        EXPECT_EQ(Bundle::main()->string("Key"), "value");
    }
    EXPECT_EQ(Bundle::main(), before);
}

}  // namespace
}  // namespace tabloom::plat
