#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
        // A joined value goes with its flag, and takes no next argument.
        {{"app", "--server=x", "--probe", "d", "--platform="}, {"app", "--probe", "d"}},
        // Only these flags: Qt's own single-dash option and longer names stay.
        {{"app", "-platform", "xcb", "--serverx", "--server-url=y"}, {"app", "-platform", "xcb", "--serverx", "--server-url=y"}},
        // The executable is never an option.
        {{"--platform", "aa"}, {"--platform", "aa"}},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::withoutValuedFlags(c.in, flags), c.out) << testing::PrintToString(c.in);
}

TEST(ProcessArguments, AValuedFlagGivesItsFirstValueInEitherForm) {
    struct Case {
        Arguments in;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {{"app"}, std::nullopt},
        {{"app", "--server", "a"}, "a"},
        {{"app", "--server=a"}, "a"},
        {{"app", "--server=a=b"}, "a=b"},
        {{"app", "--server="}, ""},
        {{"app", "--server", ""}, ""},
        {{"app", "--server=a", "--server", "b"}, "a"},
        {{"app", "--server", "b", "--server=a"}, "b"},
        // The next argument, whatever it is.
        {{"app", "--server", "--server=a"}, "--server=a"},
        // Only the first occurrence counts, also when it has no value.
        {{"app", "--server"}, std::nullopt},
        {{"app", "--serverx", "a", "--server-url=b"}, std::nullopt},
        {{"--server", "a"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::valuedFlagValue(c.in, "--server"), c.value) << testing::PrintToString(c.in);
}

TEST(ProcessArguments, AValuedFlagWithoutItsValueOrWithAnOverlongOneIsRefused) {
    const Arguments flags{"--server", "--platform"};
    const std::string longest(16, 'v');
    struct Case {
        Arguments in;
        std::optional<std::string> problem;  // what the refusal starts with
    };
    const Case cases[] = {
        {{"app"}, std::nullopt},
        {{"app", "--server", "a", "--platform=aa", "-v"}, std::nullopt},
        {{"app", "--server", longest}, std::nullopt},
        {{"app", "--server=" + longest}, std::nullopt},
        {{"app", "--server", "--platform", "aa"}, std::nullopt},
        {{"app", "--server"}, "--server needs a value"},
        {{"app", "--platform", "aa", "--server"}, "--server needs a value"},
        {{"app", "--server="}, "--server needs a value"},
        {{"app", "--server", ""}, "--server needs a value"},
        // A flag taken as another's value still needs its own.
        {{"app", "--server", "--platform"}, "--platform needs a value"},
        {{"app", "--platform", longest + "v"}, "the value of --platform is too long (17 bytes, at most 16)"},
        {{"app", "--platform=" + longest + "v"}, "the value of --platform is too long (17 bytes, at most 16)"},
    };
    for (const auto& c : cases) {
        const auto problem = plat::valuedFlagsProblem(c.in, flags, longest.size());
        ASSERT_EQ(problem.has_value(), c.problem.has_value()) << testing::PrintToString(c.in) << " " << problem.value_or("");
        if (problem) {
            EXPECT_TRUE(problem->starts_with(*c.problem)) << *problem;
        }
    }
    EXPECT_EQ(plat::valuedFlagsProblem({"app", "--server"}, flags, 16),
              "--server needs a value: --server VALUE or --server=VALUE");
}

}  // namespace
}  // namespace tabloom
