/*
 * Tests the not-configured page and the ZR unavailable page. Both read the display name and
 * version from the bundle set up for the test, and both show the same message. Their version lines
 * differ: the standard page uses a "v" prefix and ASCII parentheses, the ZR page uses neither a
 * prefix nor ASCII brackets but full-width parentheses.
 */
#include <gtest/gtest.h>

#include "support/ScopedBundle.h"
#include "ui/default/NotConfiguredPage.h"
#include "ui/zr/ZRUnavailablePage.h"
#include "ui/ViewStateAccess.h"

namespace tabloom {
namespace {

using test::readText;
using test::text;

TEST(NotConfiguredPage, BothLooksSpellTheVersionLineTheirOwnWay) {
    test::ScopedBundle bundle({{"CFBundleDisplayName", std::string("码上")},
                               {"CFBundleShortVersionString", std::string("2.3.1")},
                               {"CFBundleVersion", std::string("57")}});
    const ViewState standard = NotConfiguredPage().snapshot();
    EXPECT_EQ(text(standard, "displayName"), "码上");
    EXPECT_EQ(readText(standard, "message"), "当前环境地址未配置，暂不支持登录和录屏。");
    EXPECT_EQ(text(standard, "versionLine"), "版本 v2.3.1(57)");

    const ViewState zr = ZRUnavailablePage().snapshot();
    EXPECT_EQ(text(zr, "displayName"), "码上");
    EXPECT_EQ(readText(zr, "message"), "当前环境地址未配置，暂不支持登录和录屏。");
    EXPECT_EQ(text(zr, "versionLine"), "版本 2.3.1（57）");
}

// A display name that is not a string shows as empty, and version keys that are absent show as
// dashes in each page's own format.
TEST(NotConfiguredPage, MissingValuesShowAnEmptyNameAndDashes) {
    test::ScopedBundle bundle({{"CFBundleDisplayName", std::int64_t{3}}});
    EXPECT_EQ(text(NotConfiguredPage().snapshot(), "displayName"), "");
    EXPECT_EQ(text(NotConfiguredPage().snapshot(), "versionLine"), "版本 v--(--)");
    EXPECT_EQ(text(ZRUnavailablePage().snapshot(), "versionLine"), "版本 --（--）");
}

}  // namespace
}  // namespace tabloom
