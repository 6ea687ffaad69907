// The real program started with the launch options the settings read: Qt
// must neither refuse them nor take "--platform" for its own, and the
// settings must take each value by their own lookup.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Defaults.h"
#include "shell/ProgramPaths.h"
#include "support/AppBundle.h"
#include "support/SpawnedProgram.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;

using test::program;

struct LaunchCase {
    const char* name;
    std::vector<std::string> arguments;
    // Settings key -> value stored; nullopt: nothing stored.
    std::map<std::string, std::optional<std::string>> stored;
};

void PrintTo(const LaunchCase& c, std::ostream* out) { *out << c.name; }

class LaunchOptions : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchOptions, TheProgramStartsAndTheSettingsTakeTheValue) {
    const LaunchCase& c = GetParam();
    test::TempDir home;
    test::writeAppBundle(home.path() / "bundle", {{"TabloomEnvironmentReady", "YES"}, {"TabloomBrand", ""}});
    std::filesystem::create_directories(home.path() / "run");
    std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);
    std::vector<std::string> arguments = c.arguments;
    // Before the options: a flag given last must stay last.
    arguments.insert(arguments.begin(), {"--screenshot", (home.path() / "first.png").string()});

    test::SpawnedProgram app(program, arguments,
                             {{"TABLOOM_BUNDLE_DIR", (home.path() / "bundle").string()},
                              {"QT_QPA_PLATFORM", "offscreen"},
                              {"TABLOOM_SERVER_URL", std::nullopt},
                              {"TABLOOM_PINEAPPLE_SERVER_URL", std::nullopt},
                              {"TABLOOM_X9_ENDPOINT", std::nullopt},
                              {"TABLOOM_PLATFORM", std::nullopt},
                              {"XDG_RUNTIME_DIR", (home.path() / "run").string()},
                              {"XDG_DATA_HOME", (home.path() / "data").string()},
                              {"XDG_CONFIG_HOME", (home.path() / "config").string()}},
                             home.path());
    ASSERT_EQ(app.wait(60s), 0) << app.errors();
    EXPECT_TRUE(std::filesystem::exists(home.path() / "first.png"));

    plat::Defaults settings(home.path() / "config" / "tabloom" / "defaults" / "com.quorvel.tabloom.json");
    for (const auto& [key, value] : c.stored) EXPECT_EQ(settings.string(key), value) << key;
}

INSTANTIATE_TEST_SUITE_P(
    EachOption, LaunchOptions,
    ::testing::Values(
        LaunchCase{"ServerUrl", {"--server-url", "ws://a.example:9000"}, {{"tabloom.serverBase", "ws://a.example:9000"}}},
        LaunchCase{"Server", {"--server", "https://b.example/ws/stream"}, {{"tabloom.serverBase", "wss://b.example"}}},
        LaunchCase{"ServerUrlLastFallsThroughToServer",
             {"--server", "ws://c.example", "--server-url"},
             {{"tabloom.serverBase", "ws://c.example"}}},
        LaunchCase{"FirstOccurrenceCounts",
             {"--server-url", "ws://first.example", "--server-url", "ws://second.example"},
             {{"tabloom.serverBase", "ws://first.example"}}},
        // "--platform" is the server's value and a flag of its own.
        LaunchCase{"ValueIsTheNextArgumentWhateverItIs", {"--server-url", "--platform", "aa"}, {{"tabloom.platform", "aa"}}},
        LaunchCase{"InvalidServerIsNotStored", {"--server-url", "ftp://d.example"}, {{"tabloom.serverBase", std::nullopt}}},
        LaunchCase{"PineappleServerUrl",
             {"--pineapple-server-url", "http://p.example:81/"},
             {{"tabloom.pineappleServerBase", "ws://p.example:81"}}},
        LaunchCase{"X9Endpoint", {"--x9-endpoint", "ws://x.example/ws"}, {{"tabloom.x9Endpoint", "ws://x.example/ws"}}},
        LaunchCase{"Platform", {"--platform", "aa"}, {{"tabloom.platform", "aa"}}},
        LaunchCase{"AllTogether",
             {"--platform", "hh", "--x9-endpoint", "wss://y.example/ws", "--server", "e.example:8080",
              "--pineapple-server-url", "wss://q.example"},
             {{"tabloom.platform", "hh"},
              {"tabloom.x9Endpoint", "wss://y.example/ws"},
              {"tabloom.serverBase", "ws://e.example:8080"},
              {"tabloom.pineappleServerBase", "wss://q.example"}}}),
    [](const ::testing::TestParamInfo<LaunchCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tabloom
