#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ProcessArguments.h"

namespace tabloom {
namespace {

using Arguments = std::vector<std::string>;

TEST(ProcessArguments, TheCommandLineStartsWithThisExecutable) {
    const auto arguments = plat::processArguments();
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(std::filesystem::canonical(arguments.front()), std::filesystem::canonical("/proc/self/exe"));
}

TEST(ProcessArguments, ValuedFlagsAndTheirValuesAreTakenOut) {
    const Arguments flags{"--server", "--platform"};
    struct Case {
        Arguments in;
        Arguments out;
    };
    const Case cases[] = {
        {{"app"}, {"app"}},
        {{"app", "--screenshot", "x.png"}, {"app", "--screenshot", "x.png"}},
        {{"app", "--platform", "aa", "--screenshot", "x.png"}, {"app", "--screenshot", "x.png"}},
        // The value is the next argument, whatever it is.
        {{"app", "--server", "--screenshot", "x.png"}, {"app", "x.png"}},
        // A flag that is another's value is still a flag with a value of its own.
        {{"app", "--server", "--platform", "aa", "--probe", "d"}, {"app", "--probe", "d"}},
        // Every occurrence goes, a last one without a value too.
        {{"app", "--platform", "aa", "-v", "--platform", "bb", "--server"}, {"app", "-v"}},
        // Only the exact flags: Qt's own single-dash option and a joined value stay.
        {{"app", "-platform", "xcb", "--server=x"}, {"app", "-platform", "xcb", "--server=x"}},
        // The executable is never an option.
        {{"--platform", "aa"}, {"--platform", "aa"}},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::withoutValuedFlags(c.in, flags), c.out) << testing::PrintToString(c.in);
}

}  // namespace
}  // namespace tabloom
