/*
 * Checks how the process command line is read: processArguments gives this process's own
 * arguments, and splitArguments cuts a block of NUL-ended arguments. parseCommandLine reads
 * arguments against a list of KnownOption with a length limit for values. It returns each option
 * read, with that option's index in the list, the name as written and the value, and an optional
 * problem when the line is refused. lastValue picks the value of the last use of any of several
 * names. In every case the first argument is the executable and is never read as an option.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/ProcessArguments.h"

namespace tabloom {
namespace {

using Arguments = std::vector<std::string>;

TEST(ProcessArguments, TheCommandLineStartsWithThisExecutable) {
    const auto arguments = plat::processArguments();
    ASSERT_FALSE(arguments.empty());
    // canonical resolves both paths, so a relative or linked first argument still matches the
    // executable the kernel names.
    EXPECT_EQ(std::filesystem::canonical(arguments.front()), std::filesystem::canonical("/proc/self/exe"));
}

TEST(ProcessArguments, SplitsArgumentsEndedByNul) {
    // The length 10 keeps the embedded NULs: "a", "--b=c", then two NULs in a row giving an empty
    // argument, then "d", which counts even with no NUL after it.
    EXPECT_EQ(plat::splitArguments(std::string("a\0--b=c\0\0d", 10)), (Arguments{"a", "--b=c", "", "d"}));
    // Empty input gives no arguments at all, not one empty argument.
    EXPECT_EQ(plat::splitArguments(""), Arguments{});
}

// A line is read whole, each argument once: as an option, or as the value of
// the option before it, never both.
TEST(ProcessArguments, ALineIsReadWholeAndEveryArgumentIsOneThing) {
    // Each KnownOption pairs its names with whether it takes a value; its place in this list is
    // the number shown before the colon, so --help is 0, --server and --server-url are 1,
    // --platform is 2 and -platform is 3.
    const std::vector<plat::KnownOption> options{{{"--help", "-h"}, false}, {{"--server", "--server-url"}, true},
                                              {{"--platform"}, true}, {{"-platform"}, true}};
    // The 16 bytes are passed as the value limit, so a value of 17 bytes is refused.
    const std::string longest(16, 'v');
    struct Case {
        Arguments in;
        // "option:name=value" for each option read, or what the refusal starts with.
        std::vector<std::string> read;
        std::optional<std::string> problem;
    };
    // Options read are shown as "index:name=value", so a bare -h reads "0:-h=".
    const auto shown = [](const plat::ParsedCommandLine& parsed) {
        std::vector<std::string> read;
        for (const auto& given : parsed.options)
            read.push_back(std::to_string(given.option) + ":" + given.name + "=" + given.value);
        return read;
    };
    // A refused line still shows the options read before the fault, as --platform aa before a bare
    // --server.
    const Case cases[] = {
        {{"app"}, {}, std::nullopt},
        {{"app", "--server", "a", "--platform=aa", "-h"}, {"1:--server=a", "2:--platform=aa", "0:-h="}, std::nullopt},
        {{"app", "--server-url=a=b", "--server", "c"}, {"1:--server-url=a=b", "1:--server=c"}, std::nullopt},
        // Qt's single-dash option is one of its own, not ours.
        {{"app", "-platform", "xcb", "--platform", "aa"}, {"3:-platform=xcb", "2:--platform=aa"}, std::nullopt},
        {{"app", "--server", longest}, {"1:--server=" + longest}, std::nullopt},
        // "-" alone is a value; anything else with a dash is an option.
        {{"app", "--server", "-"}, {"1:--server=-"}, std::nullopt},
        {{"app", "--server=-x"}, {"1:--server=-x"}, std::nullopt},
        {{"app", "--server"}, {}, "--server needs a value: --server VALUE or --server=VALUE"},
        {{"app", "--server="}, {}, "--server needs a value"},
        {{"app", "--server", ""}, {}, "--server needs a value"},
        // An option where the value should be is no value.
        {{"app", "--server", "--platform", "jj"}, {}, "--server needs a value"},
        {{"app", "--server", "--help"}, {}, "--server needs a value"},
        {{"app", "--server", "-x"}, {}, "--server needs a value"},
        {{"app", "--platform", "aa", "--server"}, {"2:--platform=aa"}, "--server needs a value"},
        {{"app", "--platform", longest + "v"}, {}, "the value of --platform is too long (17 bytes, at most 16)"},
        {{"app", "--platform=" + longest + "v"}, {}, "the value of --platform is too long (17 bytes, at most 16)"},
        {{"app", "--sever-url", "ws://a"}, {}, "unknown option --sever-url"},
        {{"app", "--sever-url=ws://a"}, {}, "unknown option --sever-url"},
        {{"app", "--serverx"}, {}, "unknown option --serverx"},
        {{"app", "-x"}, {}, "unknown option -x"},
        {{"app", "stray"}, {}, "unexpected argument \"stray\""},
        {{"app", "--help=yes"}, {}, "--help takes no value"},
        // The executable is never an option.
        {{"--server"}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The limit is longest.size(), 16.
        const auto parsed = plat::parseCommandLine(c.in, options, longest.size());
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(shown(parsed), c.read);
        // Whether there is a problem is checked first, and the problem text is printed when that
        // check fails.
        ASSERT_EQ(parsed.problem.has_value(), c.problem.has_value()) << parsed.problem.value_or("");
        if (parsed.problem) {
            // Only the opening of the message is compared, so the case need not give all of it.
            EXPECT_TRUE(parsed.problem->starts_with(*c.problem)) << *parsed.problem;
        }
    }
}

TEST(ProcessArguments, TheLastOfAnOptionsNamesGivesItsValue) {
    struct Case {
        Arguments in;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {{"app"}, std::nullopt},
        {{"app", "--server", "a"}, "a"},
        {{"app", "--server=a=b"}, "a=b"},
        {{"app", "--server=a", "--server", "b"}, "b"},
        {{"app", "--server", "b", "--server=a"}, "a"},
        {{"app", "--server-url", "a", "--server", "b"}, "b"},
        {{"app", "--server", "b", "--server-url=a"}, "a"},
        {{"app", "--screenshot", "x.png", "--server", "a", "--probe", "d"}, "a"},
        // An option is never a value.
        {{"app", "--server", "--platform", "jj"}, std::nullopt},
        {{"app", "--server", "a", "--server"}, "a"},
        {{"app", "--serverx", "a", "--server-urlx=b"}, std::nullopt},
        {{"--server", "a"}, std::nullopt},
    };
    // The last use of either name wins, whichever form it takes: "--server b --server-url=a" gives
    // "a". A trailing bare --server leaves the earlier "a", and names that only start like one, as
    // --serverx, give nothing.
    for (const auto& c : cases)
        EXPECT_EQ(plat::lastValue(c.in, {"--server-url", "--server"}), c.value) << testing::PrintToString(c.in);
}

}  // namespace
}  // namespace tabloom
