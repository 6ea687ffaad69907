/*
 * Tests Bundle's property-list reading: parsing XML text or files into a dictionary, lookups typed
 * to strings, refusal of anything that is not a dictionary, and readInfoPlist's logged fall-back
 * to an empty bundle. It also checks that the app's and the broadcast extension's generated
 * Info.plists agree on shared keys, that markup characters survive, and that a scoped replacement
 * of Bundle::main is undone.
 */
#include "platform/files/Bundle.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/log/SystemLog.h"
#include "support/ScopedBundle.h"
#include "support/TempDir.h"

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
    // Whitespace inside a string element is kept as written, and an empty element still counts as
    // a string.
    EXPECT_EQ(bundle->string("Text"), "  Hello  ");
    EXPECT_EQ(bundle->string("Empty"), "");
    // string() answers only for string values; integers, booleans, arrays and absent keys all give
    // nullopt, while value() still holds the integer as std::int64_t.
    EXPECT_EQ(bundle->string("Number"), std::nullopt);
    EXPECT_EQ(bundle->string("Flag"), std::nullopt);
    EXPECT_EQ(bundle->string("List"), std::nullopt);
    EXPECT_EQ(bundle->string("Missing"), std::nullopt);
    ASSERT_NE(bundle->value("Number"), nullptr);
    EXPECT_EQ(std::get<std::int64_t>(*bundle->value("Number")), 42);
}

TEST(Bundle, RefusesWhatIsNotAPropertyListDictionary) {
    EXPECT_FALSE(Bundle::fromPlistData(""));
    EXPECT_FALSE(Bundle::fromPlistData("not a plist"));
    // A well-formed plist whose root is an array is refused, just like text that is no plist at
    // all.
    EXPECT_FALSE(Bundle::fromPlistData(R"(<plist version="1.0"><array/></plist>)"));
}

TEST(Bundle, GeneratedInfoPlistsAgreeOnTheLoopbackPort) {
    auto app = Bundle::fromPlistFile(std::string(TABLOOM_APP_DIR) + "/tabloom/Info.plist");
    auto ext = Bundle::fromPlistFile(std::string(TABLOOM_APP_DIR) + "/tabloom_broadcast/Info.plist");
    ASSERT_TRUE(app && ext);
    ASSERT_TRUE(app->string("TabloomLoopbackPort"));
    // The ASSERT above rules out both files lacking the key, which would let this equality pass
    // with nothing compared.
    EXPECT_EQ(app->string("TabloomLoopbackPort"), ext->string("TabloomLoopbackPort"));
    EXPECT_EQ(app->string("TabloomAppGroupID"), ext->string("TabloomAppGroupID"));
    EXPECT_EQ(app->string("TabloomEnvironmentReady"), ext->string("TabloomEnvironmentReady"));
}

TEST(Bundle, BuildValuesWithMarkupCharactersReadBackAsSet) {
    auto bundle = Bundle::fromPlistFile(TABLOOM_MARKUP_INFO_PLIST);
    ASSERT_TRUE(bundle) << "the whole file must stay readable";
    EXPECT_EQ(bundle->string("CFBundleDisplayName"), "A & B <Tabloom>");
    EXPECT_EQ(bundle->string("TabloomSupportURL"), "https://support.example/?a=1&b=<2>");
    EXPECT_EQ(bundle->string("TabloomDefaultServerURL"), "ws://gw.example/ws?x=1&y=>");
    EXPECT_TRUE(bundle->string("TabloomEnvironmentReady"));
}

TEST(Bundle, AnUnreadableInfoPlistIsReportedWhenRead) {
    test::TempDir directory;
    std::vector<std::string> notices;
    setPlatformLogSink([&](LogLevel, std::string_view tag, std::string_view message) {
        notices.push_back(std::string(tag) + ": " + std::string(message));
    });
    EXPECT_TRUE(Bundle::readInfoPlist(directory.path()).values().empty());
    // A bare ampersand is not well-formed XML, so the whole file is refused and reads as an empty
    // bundle, like the missing file before it.
    std::ofstream(directory.path() / "Info.plist") << "<plist><dict><key>A</key><string>a & b</string></dict></plist>";
    EXPECT_TRUE(Bundle::readInfoPlist(directory.path()).values().empty());
    std::ofstream(directory.path() / "Info.plist", std::ios::trunc)
        << "<plist><dict><key>A</key><string>a &amp; b</string></dict></plist>";
    EXPECT_EQ(Bundle::readInfoPlist(directory.path()).string("A"), "a & b");
    // The sink is cleared before any ASSERT can return early, so it never outlives the notices
    // vector it captures.
    setPlatformLogSink(nullptr);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].find((directory.path() / "Info.plist").string()), std::string::npos) << notices[0];
}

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
