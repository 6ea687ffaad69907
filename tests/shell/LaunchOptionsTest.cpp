// The real program started with the launch options the settings read, in
// both forms ("--opt VALUE", "--opt=VALUE"): Qt must neither refuse them nor
// take "--platform" for its own, the settings must take each value by their
// own lookup, and an option without its value, with an overlong or a wrong
// one is refused before anything starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/AppSettings.h"
#include "platform/files/Defaults.h"
#include "shell/ProgramPaths.h"
#include "support/AppBundle.h"
#include "support/Slurp.h"
#include "support/SpawnedProgram.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;

using test::program;

using Environment = std::map<std::string, std::optional<std::string>>;

// A home of its own, and no launch value from the test's environment.
Environment environment(const std::filesystem::path& home) {
    // Every path points into the test's own temporary home, so the runtime directory, the data
    // files with the day log and the settings file all land where the test can read them
    // afterwards. The offscreen Qt platform lets the program start with no display.
    return {{"TABLOOM_BUNDLE_DIR", (home / "bundle").string()},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"TABLOOM_SERVER_URL", std::nullopt},
            {"TABLOOM_PINEAPPLE_SERVER_URL", std::nullopt},
            {"TABLOOM_X9_ENDPOINT", std::nullopt},
            {"TABLOOM_PLATFORM", std::nullopt},
            {"XDG_RUNTIME_DIR", (home / "run").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CONFIG_HOME", (home / "config").string()}};
}

// The settings file under the XDG_CONFIG_HOME that environment sets. Tests either read keys from
// it or check that it was never created, which shows that nothing was stored.
std::filesystem::path settingsFile(const std::filesystem::path& home) {
    return home / "config" / "tabloom" / "defaults" / "com.quorvel.tabloom.json";
}

// One parameter of the suite: the arguments to pass and, for each settings key, the value the run
// must leave behind.
struct LaunchCase {
    const char* name;
    std::vector<std::string> arguments;
    // Settings key -> value stored; nullopt: nothing stored.
    std::map<std::string, std::optional<std::string>> stored;
};

// gtest calls this to print a parameter in its messages, so a failure names the case instead of
// dumping its bytes.
void PrintTo(const LaunchCase& c, std::ostream* out) { *out << c.name; }

// Instantiated once for each LaunchCase listed below. Each case's name also becomes the test's
// name.
class LaunchOptions : public ::testing::TestWithParam<LaunchCase> {};

// Starts the program with the case's options, requires a clean exit and a screenshot, then
// compares every listed settings key with what the run stored.
TEST_P(LaunchOptions, TheProgramStartsAndTheSettingsTakeTheValue) {
    const LaunchCase& c = GetParam();
    test::TempDir home;
    // The same bundle keys as every other test in this file, written before the program is
    // started.
    test::writeAppBundle(home.path() / "bundle", {{"TabloomEnvironmentReady", "YES"}, {"TabloomBrand", ""}});
    // XDG_RUNTIME_DIR points here. It is created with owner-only permissions, while the refusal
    // tests further down never create it.
    std::filesystem::create_directories(home.path() / "run");
    std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);
    std::vector<std::string> arguments = c.arguments;
    // Before the options: a flag given last must stay last.
    arguments.insert(arguments.begin(), {"--screenshot", (home.path() / "first.png").string()});

    test::SpawnedProgram app(program, arguments, environment(home.path()), home.path());
    // A run gets sixty seconds. On failure, what the program wrote to standard error is shown.
    ASSERT_EQ(app.wait(60s), 0) << app.errors();
    EXPECT_TRUE(std::filesystem::exists(home.path() / "first.png"));

    // Read only after the program has exited, so the file holds what that run stored.
    plat::Defaults settings(settingsFile(home.path()));
    // A nullopt value in the case is compared as is: it passes only when the key was not stored at
    // all.
    for (const auto& [key, value] : c.stored) EXPECT_EQ(settings.string(key), value) << key;
}

INSTANTIATE_TEST_SUITE_P(
    EachOption, LaunchOptions,
    ::testing::Values(
        LaunchCase{"ServerUrl", {"--server-url", "ws://a.example:9000"}, {{"tabloom.serverBase", "ws://a.example:9000"}}},
        LaunchCase{"Server", {"--server", "https://b.example/ws/stream"}, {{"tabloom.serverBase", "wss://b.example"}}},
        LaunchCase{"ServerUrlJoined", {"--server-url=ws://a.example:9000"}, {{"tabloom.serverBase", "ws://a.example:9000"}}},
        LaunchCase{"ServerJoined", {"--server=https://b.example/ws/stream"}, {{"tabloom.serverBase", "wss://b.example"}}},
        LaunchCase{"JoinedValueKeepsItsEqualsSigns",
             {"--server-url=ws://c.example/p?a=b"},
             {{"tabloom.serverBase", "ws://c.example/p"}}},
        LaunchCase{"LastOccurrenceCountsInEitherForm",
             {"--server-url=ws://first.example", "--server-url", "ws://second.example"},
             {{"tabloom.serverBase", "ws://second.example"}}},
        LaunchCase{"LastOccurrenceCounts",
             {"--server-url", "ws://first.example", "--server", "ws://second.example"},
             {{"tabloom.serverBase", "ws://second.example"}}},
        LaunchCase{"PineappleServerUrl",
             {"--pineapple-server-url", "http://p.example:81/"},
             {{"tabloom.pineappleServerBase", "ws://p.example:81"}}},
        LaunchCase{"PineappleServerUrlJoined",
             {"--pineapple-server-url=http://p.example:81/"},
             {{"tabloom.pineappleServerBase", "ws://p.example:81"}}},
        LaunchCase{"X9Endpoint", {"--x9-endpoint", "ws://x.example/ws"}, {{"tabloom.x9Endpoint", "ws://x.example/ws"}}},
        LaunchCase{"X9EndpointJoined", {"--x9-endpoint=ws://x.example/ws"}, {{"tabloom.x9Endpoint", "ws://x.example/ws"}}},
        LaunchCase{"Platform", {"--platform", "aa"}, {{"tabloom.platform", "aa"}}},
        // Not Qt's display plug-in: that stays the offscreen one.
        LaunchCase{"PlatformJoined", {"--platform=aa"}, {{"tabloom.platform", "aa"}}},
        LaunchCase{"AllTogether",
             {"--platform", "hh", "--x9-endpoint", "wss://y.example/ws", "--server", "e.example:8080",
              "--pineapple-server-url", "wss://q.example"},
             {{"tabloom.platform", "hh"},
              {"tabloom.x9Endpoint", "wss://y.example/ws"},
              {"tabloom.serverBase", "ws://e.example:8080"},
              {"tabloom.pineappleServerBase", "wss://q.example"}}}),
    [](const ::testing::TestParamInfo<LaunchCase>& param) { return std::string(param.param.name); });

// Builds every refusal from AppSettings::launchOptions, so each flag of each option gets the same
// seven checks. An option added there is covered without editing this test.
TEST(LaunchValues, AnOptionWithoutItsValueOrWithAnOverlongOneIsRefusedBeforeAnythingStarts) {
    const std::string overlong(AppSettings::longestLaunchValue + 1, 'a');
    struct Refusal {
        std::vector<std::string> arguments;
        std::string says;
    };
    std::vector<Refusal> refusals;
    for (const AppSettings::LaunchOption& option : AppSettings::launchOptions()) {
        for (const std::string& flag : option.flags) {
            const std::string needs = flag + " needs a value";
            const std::string tooLong = "the value of " + flag + " is too long";
            refusals.push_back({{flag}, needs});
            // The flag comes last, after another option with its value, and is left without a
            // value of its own.
            refusals.push_back({{"--screenshot", "x.png", flag}, needs});
            // A joined form with nothing after '=' counts as a missing value, just like an empty
            // separate argument.
            refusals.push_back({{flag + "="}, needs});
            refusals.push_back({{flag, ""}, needs});
            // One argument is never both a value and an option.
            refusals.push_back({{flag, "--screenshot", "x.png"}, needs});
            // The overlong value is refused in both forms, the separate one here and the joined
            // one next.
            refusals.push_back({{flag, "ws://" + overlong}, tooLong});
            refusals.push_back({{flag + "=ws://" + overlong}, tooLong});
        }
    }
    // A flag that is last gives no value, even beside another flag that does.
    refusals.push_back({{"--server", "ws://c.example", "--server-url"}, "--server-url needs a value"});
    // A scheme other than ws, wss or http(s) is named as no gateway address.
    refusals.push_back({{"--server-url", "ftp://d.example"}, "the value of --server-url is no gateway address"});
    // The account-service endpoint takes no https value, even though --server accepts one and
    // turns it into wss.
    refusals.push_back({{"--x9-endpoint=https://x.example/ws"}, "the value of --x9-endpoint is no account-service endpoint"});
    refusals.push_back({{"--platform", "zz"}, "the value of --platform is no game platform"});

    // Each refusal runs in a fresh home, so a settings file left behind by one case cannot hide
    // another.
    for (const Refusal& refusal : refusals) {
        // Only the first 40 characters of the last argument label a failure, which keeps overlong
        // values out of the messages.
        const std::string shown = refusal.arguments.back().substr(0, 40);
        test::TempDir home;
        test::writeAppBundle(home.path() / "bundle", {{"TabloomEnvironmentReady", "YES"}, {"TabloomBrand", ""}});
        Environment env = environment(home.path());
        // Refused before the display is looked for.
        env["QT_QPA_PLATFORM"] = std::nullopt;
        env["DISPLAY"] = std::nullopt;
        test::SpawnedProgram app(program, refusal.arguments, env, home.path());
        // Exit code 2 marks a refused launch, distinct from the 0 of a normal run.
        EXPECT_EQ(app.wait(60s), 2) << shown << ": " << app.errors();
        EXPECT_NE(app.errors().find("tabloom: " + refusal.says), std::string::npos) << shown << ": " << app.errors();
        // A short error output shows that the overlong value was not echoed back in full.
        EXPECT_LT(app.errors().size(), 400u) << shown;
        // No settings file means the refusal stored nothing.
        EXPECT_FALSE(std::filesystem::exists(settingsFile(home.path()))) << shown;
    }
}

// An environment variable is checked against the same limit. The message names the variable, not a
// flag.
TEST(LaunchValues, AnOverlongValueFromTheEnvironmentIsRefusedToo) {
    test::TempDir home;
    test::writeAppBundle(home.path() / "bundle", {{"TabloomEnvironmentReady", "YES"}, {"TabloomBrand", ""}});
    Environment env = environment(home.path());
    // About 100 KiB after the scheme, far above the limit.
    env["TABLOOM_X9_ENDPOINT"] = "ws://" + std::string(100 * 1024, 'x');
    // No arguments at all, so only the variable can cause the refusal.
    test::SpawnedProgram app(program, {}, env, home.path());
    EXPECT_EQ(app.wait(60s), 2) << app.errors();
    EXPECT_NE(app.errors().find("the value of TABLOOM_X9_ENDPOINT is too long"), std::string::npos) << app.errors();
    EXPECT_FALSE(std::filesystem::exists(settingsFile(home.path())));
}

// A variable set empty is not set; a wrong one is said on the terminal and
// left unused, and the program starts. So is a platform that is not open
// here, whether a variable or the command line gives it.
TEST(LaunchValues, AnEmptyVariableCountsAsNotSetAndAWrongOneIsSaidAndUnused) {
    // Fields with defaults let a case give only the variables and the messages it needs.
    struct Case {
        std::map<std::string, std::string> variables;
        std::string says;  // on the terminal; "" for nothing
        std::string logs;  // in the day log; "" for no line of an invalid value
        std::string openPlatforms = "";  // the bundle's; "" for the brand's own
        std::vector<std::string> arguments = {};
    };
    const Case cases[] = {
        {{{"TABLOOM_SERVER_URL", ""}, {"TABLOOM_PLATFORM", ""}, {"TABLOOM_X9_ENDPOINT", ""}}, "", ""},
        {{{"TABLOOM_SERVER_URL", "ftp://d.example"}},
         "tabloom: the value of TABLOOM_SERVER_URL is no gateway address (只支持 ws:// 或 wss://): it is not used.",
         "启动参数服务器地址无效:只支持 ws:// 或 wss://"},
        {{{"TABLOOM_PLATFORM", "zz"}}, "tabloom: the value of TABLOOM_PLATFORM is no game platform (one of ", ""},
        // A platform that is not open here, in each way it can be given.
        {{{"TABLOOM_PLATFORM", "jj"}},
         "tabloom: TABLOOM_PLATFORM jj is not applied: it is not an open platform here (open: wpk).",
         "",
         "wpk"},
        {{},
         "tabloom: --platform jj is not applied: it is not an open platform here (open: wpk).",
         "",
         "wpk",
         {"--platform", "jj"}},
        {{},
         "tabloom: --platform jj is not applied: it is not an open platform here (open: wpk).",
         "",
         "wpk",
         {"--platform=jj"}},
    };
    for (const Case& c : cases) {
        test::TempDir home;
        std::map<std::string, std::string> bundle{{"TabloomEnvironmentReady", "YES"}, {"TabloomBrand", ""}};
        // The open platforms key is written only when the case names some, otherwise the brand's
        // own list applies.
        if (!c.openPlatforms.empty()) bundle["TabloomOpenPlatforms"] = c.openPlatforms;
        test::writeAppBundle(home.path() / "bundle", bundle);
        std::filesystem::create_directories(home.path() / "run");
        std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);
        Environment env = environment(home.path());
        // These overrides can set a variable to an empty string, which is different from the
        // nullopt that environment uses to leave it unset.
        for (const auto& [name, value] : c.variables) env[name] = value;
        std::vector<std::string> arguments{"--screenshot", (home.path() / "first.png").string()};
        // The case's arguments come after the screenshot flag.
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        test::SpawnedProgram app(program, arguments, env, home.path());
        // Labels failures with the variables and arguments that were used.
        std::string shown;
        for (const auto& [name, value] : c.variables) shown += name + "=" + value + " ";
        for (const std::string& argument : c.arguments) shown += argument + " ";
        // A wrong or unopen value is reported, but the program still starts and exits cleanly.
        ASSERT_EQ(app.wait(60s), 0) << shown << ": " << app.errors();
        if (c.says.empty()) {
            // With nothing expected, no line with the program's "tabloom:" prefix may appear.
            EXPECT_EQ(app.errors().find("tabloom:"), std::string::npos) << shown << ": " << app.errors();
        } else {
            EXPECT_NE(app.errors().find(c.says), std::string::npos) << shown << ": " << app.errors();
        }
        // Concatenates every file under the data home, where the day log is written.
        const std::string logs = test::everyFileUnder(home.path() / "data");
        if (c.logs.empty()) {
            // The word searched for is part of the expected log line for a wrong server address.
            // It must appear nowhere when no log line is expected.
            EXPECT_EQ(logs.find("无效"), std::string::npos) << shown;
        } else {
            EXPECT_NE(logs.find(c.logs), std::string::npos) << shown;
        }
        plat::Defaults settings(settingsFile(home.path()));
        // None of these cases leaves a server base or a platform in the settings.
        EXPECT_EQ(settings.string("tabloom.serverBase"), std::nullopt) << shown;
        EXPECT_EQ(settings.string("tabloom.platform"), std::nullopt) << shown;
    }
}

// Started by a launcher that closed its standard streams: the descriptors
// the program opens first would take their numbers, and what it says on the
// terminal (a wrong value here, the toolkit's warnings, the end's lines)
// would land in its own files. It says nothing anywhere instead.
TEST(LaunchValues, WithoutStandardStreamsWhatTheTerminalWouldHearGoesIntoNoFile) {
    // Each launcher is a shell redirection that closes standard error alone, or all three standard
    // descriptors.
    const struct {
        const char* name;
        const char* closing;
    } launchers[] = {
        {"standard error closed", "2>&-"},
        {"all three closed", "0<&- 1>&- 2>&-"},
    };
    for (const auto& launcher : launchers) {
        SCOPED_TRACE(launcher.name);
        test::TempDir home;
        test::writeAppBundle(home.path() / "bundle",
                             {{"TabloomEnvironmentReady", "YES"}, {"TabloomBrand", ""}, {"TabloomOpenPlatforms", "wpk"}});
        std::filesystem::create_directories(home.path() / "run");
        std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);
        // exec replaces the shell, so the program inherits the closed descriptors, and its exit
        // code is the one waited for. "$0" is the program path and "$@" holds the arguments that
        // follow it.
        const std::string shell = std::string("exec \"$0\" \"$@\" ") + launcher.closing;
        // --platform jj with only wpk open produces the "not applied" terminal line from the
        // previous test.
        test::SpawnedProgram app("/bin/sh",
                                 {"-c", shell, program.string(), "--screenshot", (home.path() / "first.png").string(),
                                  "--platform", "jj"},
                                 environment(home.path()), home.path());
        ASSERT_EQ(app.wait(60s), 0) << app.errors();
        EXPECT_TRUE(std::filesystem::exists(home.path() / "first.png"));
        // The line must not have ended up in any file under the config or data homes.
        const std::string kept = test::everyFileUnder(home.path() / "config") + test::everyFileUnder(home.path() / "data");
        EXPECT_EQ(kept.find("not applied"), std::string::npos) << "a terminal line in the program's files";
    }
}

// The line must not have ended up in any file under the config or data homes.
TEST(LaunchValues, ALongValueIsStoredWholeAndLoggedCut) {
    test::TempDir home;
    test::writeAppBundle(home.path() / "bundle", {{"TabloomEnvironmentReady", "YES"}, {"TabloomBrand", ""}});
    std::filesystem::create_directories(home.path() / "run");
    std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);
    // The 18-character prefix plus longestLaunchValue minus 40 p's makes the URL 22 characters
    // under the limit, so it is accepted.
    const std::string url = "ws://long.example/" + std::string(AppSettings::longestLaunchValue - 40, 'p');
    test::SpawnedProgram app(program, {"--screenshot", (home.path() / "first.png").string(), "--server-url=" + url},
                             environment(home.path()), home.path());
    ASSERT_EQ(app.wait(60s), 0) << app.errors();
    // The settings keep the value unshortened.
    EXPECT_EQ(plat::Defaults(settingsFile(home.path())).string("tabloom.serverBase"), url);
    const std::string logs = test::everyFileUnder(home.path() / "data");
    // The log line starts with the URL and at least a few of its p's.
    EXPECT_NE(logs.find("启动参数设置服务器 = ws://long.example/ppp"), std::string::npos);
    // When the URL holds 200 or more p's, finding no such run shows that the logged copy was cut.
    EXPECT_EQ(logs.find(std::string(200, 'p')), std::string::npos) << "a launch value reached the log whole";
}

}  // namespace
}  // namespace tabloom
