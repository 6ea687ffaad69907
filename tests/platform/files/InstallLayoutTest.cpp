#include "platform/files/InstallLayout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tabloom::plat {
namespace {

// An executable is taken as installed only where the layout puts one of its
// name; the build tree's app/<name>/<name> never is.
TEST(InstallLayout, AnExecutableIsInstalledWhereTheLayoutPutsOneOfItsName) {
    const struct {
        const char* executable;
        std::optional<std::filesystem::path> prefix;
    } cases[] = {
        {"/opt/tabloom/bin/tabloom", "/opt/tabloom"},
        {"/usr/bin/tabloom", "/usr"},
        {"/bin/tabloom", "/"},
        {"/opt/tabloom/libexec/tabloom/tabloom_broadcast", "/opt/tabloom"},
        {"/usr/libexec/tabloom/tabloom_broadcast", "/usr"},
        // The build tree.
        {"/src/build/dev/app/tabloom/tabloom", std::nullopt},
        {"/src/build/dev/app/tabloom_broadcast/tabloom_broadcast", std::nullopt},
        // Each name in its own place only.
        {"/opt/tabloom/bin/tabloom_broadcast", std::nullopt},
        {"/opt/tabloom/libexec/tabloom/tabloom", std::nullopt},
        {"/opt/tabloom/libexec/tabloom_broadcast", std::nullopt},
        {"/opt/tabloom/other/tabloom/tabloom_broadcast", std::nullopt},
        {"/opt/tabloom/bin/tabloom_platform_tests", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(installedPrefix(c.executable), c.prefix) << c.executable;
}

TEST(InstallLayout, EachExecutableFindsItsInfoPlistAndTheCaptureProgramUnderItsPrefix) {
    EXPECT_EQ(installedBundleDirectory("/opt/t", "tabloom"), "/opt/t/share/tabloom/tabloom");
    EXPECT_EQ(installedBundleDirectory("/opt/t", "tabloom_broadcast"), "/opt/t/share/tabloom/tabloom_broadcast");
    EXPECT_EQ(installedCaptureProgram("/opt/t"), "/opt/t/libexec/tabloom/tabloom_broadcast");
}

}  // namespace
}  // namespace tabloom::plat
