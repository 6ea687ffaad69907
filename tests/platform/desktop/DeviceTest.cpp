/*
 * Checks the Device helpers: an identifier derived from a machine id and an application name,
 * field lookup in os-release text, the live system queries, and random UUIDs. The derived
 * identifier and the random UUIDs must both match one version-4 UUID form.
 */
#include "platform/desktop/Device.h"

#include <gtest/gtest.h>

#include <regex>

namespace tabloom::plat {
namespace {

// Uppercase hex in 8-4-4-4-12 groups, with 4 as the version digit and 8, 9, A or B as the variant
// digit.
const std::regex uuidForm("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

// The same machine id and application give the same identifier; changing either one changes it.
TEST(Device, VendorIdentifierIsStablePerMachineAndApplication) {
    const std::string machine = "0123456789abcdef0123456789abcdef\n";
    auto first = Device::vendorIdentifierFor(machine, "com.example.app");
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::regex_match(*first, uuidForm)) << *first;
    EXPECT_EQ(Device::vendorIdentifierFor(machine, "com.example.app"), first);
    EXPECT_NE(Device::vendorIdentifierFor(machine, "com.example.other"), first);
    EXPECT_NE(Device::vendorIdentifierFor("fedcba9876543210fedcba9876543210", "com.example.app"), first);
    // The raw machine id must not show through.
    EXPECT_EQ(first->find("01234567"), std::string::npos);

    // Empty, non-hex, uppercase, all-zero and too short machine ids each give no identifier.
    for (const char* bad : {"", "uninitialized\n", "0123456789ABCDEF0123456789ABCDEF", "00000000000000000000000000000000",
                            "0123456789abcdef"})
        EXPECT_EQ(Device::vendorIdentifierFor(bad, "com.example.app"), std::nullopt) << bad;
}

TEST(Device, SystemVersionFromOsRelease) {
    // Double-quoted, single-quoted or bare, the value comes back unquoted; a missing or empty
    // VERSION_ID gives no version.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n", "12"},
        {"ID=ubuntu\nVERSION_ID='22.04'", "22.04"},
        {"VERSION_ID=39\n", "39"},
        {"PRETTY_NAME=\"Debian GNU/Linux trixie/sid\"\nID=debian\n", std::nullopt},
        {"VERSION_ID=\"\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, version] : cases) EXPECT_EQ(Device::osReleaseVersion(text), version) << text;
    EXPECT_EQ(Device::osReleaseField("PRETTY_NAME=\"Debian GNU/Linux 12\"\nNAME=\"Debian GNU/Linux\"\n", "NAME"),
              "Debian GNU/Linux");
    // A key must match whole, so NAMES does not answer a lookup of NAME.
    EXPECT_EQ(Device::osReleaseField("NAMES=x\n", "NAME"), std::nullopt);
    // These read the running system, so only a non-empty result is checked.
    EXPECT_FALSE(Device::systemVersion().empty());
    EXPECT_FALSE(Device::systemName().empty());
    EXPECT_FALSE(Device::hostName().empty());
    EXPECT_FALSE(Device::modelIdentifier().empty());
}

TEST(Device, RandomUuidsAreVersion4AndDiffer) {
    std::string first = Device::randomUUID();
    EXPECT_TRUE(std::regex_match(first, uuidForm)) << first;
    EXPECT_NE(Device::randomUUID(), first);
}

}  // namespace
}  // namespace tabloom::plat
