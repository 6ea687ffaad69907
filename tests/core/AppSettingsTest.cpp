/*
 * Checks AppSettings, which turns typed, built-in and launch-time server addresses into gateway
 * bases and keeps platform and game choices in a Defaults store. Built-in values come from the
 * bundle, apply only when its ready flag is YES, and are normalised on each read; stored values
 * win over them. Launch flags and environment variables are checked and normalised before they are
 * stored. A change of scope, or a one-shot migration at construction, wipes stored servers. The
 * fixture pins GameCatalog's open platform set and gives each settings object a Defaults file in a
 * temporary folder.
 */
#include "core/AppSettings.h"

#include <gtest/gtest.h>

#include <map>

#include "core/GameCatalog.h"
#include "platform/files/Defaults.h"
#include "support/ScopedBundle.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

using Normalized = AppSettings::NormalizedServer;

TEST(AppSettingsNormalize, Table) {
    const std::pair<std::string, Normalized> cases[] = {
        {"wss://gw.example.com:8443/ws/stream", {"wss://gw.example.com:8443", {}}},
        {"https://gw.example.com/ws/stream", {"wss://gw.example.com", {}}},
        {"http://gw.example.com/ws/stream/", {"ws://gw.example.com/ws/stream", {}}},
        {"ws://u:p@gw.example.com/a/b/?q=1#frag", {"ws://gw.example.com/a/b", {}}},
        {"gw.example.com", {"ws://gw.example.com", {}}},
        {"  192.168.1.5:18780 \n", {"ws://192.168.1.5:18780", {}}},
        {"WSS://GW.example.com/base//", {"wss://GW.example.com/base", {}}},
        {"ws://gw/ws/stream/ws/stream", {"ws://gw/ws/stream", {}}},
        {"ws://h:65535", {"ws://h:65535", {}}},
        {"ws://h:0", {{}, "端口不对"}},
        {"ws://h:70000", {{}, "端口不对"}},
        {"h:99999999999999999999", {{}, "端口不对"}},
        {"ws://:8080", {{}, "缺少主机名/IP"}},
        {"ftp://gw.example.com", {{}, "只支持 ws:// 或 wss://"}},
        {"file:///tmp/x", {{}, "只支持 ws:// 或 wss://"}},
        {"ws://gw example", {{}, "地址格式不对"}},
        // Authorities that Boost.URL reads otherwise than libcurl and the resolver.
        {"ws://gw.example.com:443a", {{}, "地址格式不对"}},
        {"gw.example.com:abc", {{}, "地址格式不对"}},
        {"127.0.0.1.evil.test:43641", {{}, "地址格式不对"}},
        {"wss://10.1.2.3.sslip.io:8443/ws/stream", {{}, "地址格式不对"}},
        {"ws://[::1]:18780/ws/stream", {"ws://[::1]:18780", {}}},
        // No host name starts with '-': it would reach a tool as an option.
        {"-x", {{}, "地址格式不对"}},
        {"ws://--platform", {{}, "地址格式不对"}},
        {"ws://gw..example", {{}, "地址格式不对"}},
        {"   \n\t", {}},
        {"", {}},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(AppSettings::normalizeServer(input), expected) << input;
}

// The ready flag is exactly YES, and the server URLs carry padding that normalisation removes. The
// retired URL is the one the migration test expects construction to drop.
const plat::Bundle::Dictionary readyBundle{
    {"TabloomEnvironmentReady", std::string("YES")},
    {"TabloomEnvironment", std::string("development")},
    {"TabloomDefaultServerURL", std::string(" https://builtin.example/ws/stream \n")},
    {"TabloomPineappleServerURL", std::string("ws://pineapple.example:9000")},
    {"TabloomX9Endpoint", std::string("  wss://x9.example/ws  ")},
    {"TabloomRetiredServerURL", std::string("wss://retired.example/api")},
};

class AppSettingsTest : public ::testing::Test {
protected:
    // Pins six open platform keys for every test. The destructor restores the earlier set, so
    // tests that narrow it leave nothing behind.
    AppSettingsTest() { GameCatalog::openPlatformKeys() = {"wpk", "aa", "ypk", "hh", "jj", "majsoul"}; }
    ~AppSettingsTest() override { GameCatalog::openPlatformKeys() = savedOpen; }

    // Uses the defaults pointer as it is at the time of the call, so a test that replaces defaults
    // must call make again.
    std::unique_ptr<AppSettings> make() {
        return std::make_unique<AppSettings>(defaults, [this](std::string_view line) { lines.emplace_back(line); });
    }

    // Member initialisers run before the constructor body, so this captures the open set before
    // the constructor replaces it.
    PlatformSet savedOpen = GameCatalog::openPlatformKeys();
    test::TempDir dir;
    // Declared after dir, so the folder exists when the store is built.
    std::shared_ptr<plat::Defaults> defaults = std::make_shared<plat::Defaults>(dir.path() / "standard.json");
    std::vector<std::string> lines;
};

TEST_F(AppSettingsTest, BuiltInValuesAreNormalisedOnReadAndNeverStored) {
    test::ScopedBundle bundle(readyBundle);
    auto settings = make();
    EXPECT_EQ(settings->serverBase(), "wss://builtin.example");
    EXPECT_EQ(settings->pineappleServerBase(), "ws://pineapple.example:9000");
    EXPECT_EQ(settings->x9Endpoint(), "wss://x9.example/ws");
    // The stream URL is the server base with /ws/stream appended.
    EXPECT_EQ(settings->streamURL(), "wss://builtin.example/ws/stream");
    EXPECT_EQ(defaults->string("tabloom.serverBase"), std::nullopt);

    // Stored values win as stored; an empty stored endpoint does not.
    defaults->set("tabloom.serverBase", "ws://stored:1");
    defaults->set("tabloom.x9Endpoint", "");
    EXPECT_EQ(settings->serverBase(), "ws://stored:1");
    EXPECT_EQ(settings->x9Endpoint(), "wss://x9.example/ws");

    // The pineapple platforms use their own base while it has one.
    settings->setPlatform("hh");
    EXPECT_EQ(settings->activeServerBase(), "ws://pineapple.example:9000");
    // The stream URL follows the active base, not serverBase.
    EXPECT_EQ(settings->streamURL(), "ws://pineapple.example:9000/ws/stream");
    settings->setPlatform("wpk");
    EXPECT_EQ(settings->activeServerBase(), "ws://stored:1");
}

TEST_F(AppSettingsTest, BuildThatIsNotReadyHasNoServers) {
    auto values = readyBundle;
    values["TabloomEnvironmentReady"] = std::string("yes");
    test::ScopedBundle bundle(values);
    auto settings = make();
    defaults->set("tabloom.serverBase", "ws://stored:1");
    // A stored value counts for nothing while the build is not ready.
    EXPECT_EQ(settings->serverBase(), "");
    EXPECT_EQ(settings->pineappleServerBase(), "");
    EXPECT_EQ(settings->x9Endpoint(), "");
    EXPECT_EQ(settings->streamURL(), std::nullopt);
    // Launch overrides are ignored as well: the stored base keeps its old value and nothing is
    // logged.
    settings->importLaunchOverrides({"app", "--server", "ws://new:2"}, {});
    EXPECT_EQ(defaults->string("tabloom.serverBase"), "ws://stored:1");
    EXPECT_TRUE(lines.empty());
}

TEST_F(AppSettingsTest, BuiltInValueThatDoesNotNormaliseGivesEmpty) {
    auto values = readyBundle;
    values["TabloomDefaultServerURL"] = std::string("ftp://nope");
    // A bundle value that is not a string is treated like one that fails to normalise.
    values["TabloomPineappleServerURL"] = std::int64_t{5};
    test::ScopedBundle bundle(values);
    auto settings = make();
    EXPECT_EQ(settings->serverBase(), "");
    EXPECT_EQ(settings->pineappleServerBase(), "");
    // ypk takes the pineapple base, so with that base empty there is no stream URL.
    settings->setPlatform("ypk");
    EXPECT_EQ(settings->activeServerBase(), "");
    EXPECT_EQ(settings->streamURL(), std::nullopt);
}

TEST_F(AppSettingsTest, LaunchOverrides) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        std::map<std::string, std::string> stored;  // expected stored strings ("" = absent)
        std::vector<std::string> lines;
    };
    // --server and --server-url are one option, also in --name=value form, and the last value
    // given wins. A trailing flag with no value falls back to an earlier flag, and an option name
    // is never taken as a value. An environment variable counts only when no flag gives a value,
    // and a flag with an invalid value still shadows it: nope hides hh. The x9 endpoint is stored
    // unchanged, but an https one is refused.
    const Case cases[] = {
        {"flag value is normalised",
         {"app", "--server-url", "https://gw.example/ws/stream"},
         {},
         {{"tabloom.serverBase", "wss://gw.example"}},
         {"启动参数设置服务器 = wss://gw.example"}},
        {"last flag gives no value, next flag is tried",
         {"app", "--server", "ws://second:1", "--server-url"},
         {{"TABLOOM_SERVER_URL", "ws://env:1"}},
         {{"tabloom.serverBase", "ws://second:1"}},
         {"启动参数设置服务器 = ws://second:1"}},
        {"the last given counts, under either name",
         {"app", "--server-url", "ws://a:1", "--server=ws://b:1", "--platform", "aa"},
         {},
         {{"tabloom.serverBase", "ws://b:1"}},
         {"启动参数设置服务器 = ws://b:1", "启动参数设置平台 = aa"}},
        {"an option is never another's value",
         {"app", "--server-url", "--platform", "aa"},
         {},
         {{"tabloom.serverBase", ""}, {"tabloom.platform", "aa"}},
         {"启动参数设置平台 = aa"}},
        {"invalid value changes nothing stored",
         {"app", "--server", "ftp://gw"},
         {},
         {{"tabloom.serverBase", ""}},
         {"启动参数服务器地址无效:只支持 ws:// 或 wss://"}},
        {"environment only when no flag gives a value",
         {"app", "--server-url"},
         {{"TABLOOM_SERVER_URL", "ws://env:1"}, {"TABLOOM_PINEAPPLE_SERVER_URL", "ws://h:0"}},
         {{"tabloom.serverBase", "ws://env:1"}, {"tabloom.pineappleServerBase", ""}},
         {"启动参数设置服务器 = ws://env:1", "启动参数菠萝服务器地址无效:端口不对"}},
        {"a variable set empty counts as not set",
         {"app"},
         {{"TABLOOM_SERVER_URL", ""}, {"TABLOOM_X9_ENDPOINT", ""}, {"TABLOOM_PLATFORM", ""}},
         {{"tabloom.serverBase", ""}, {"tabloom.x9Endpoint", ""}, {"tabloom.platform", ""}},
         {}},
        {"endpoint stored unchanged",
         {"app", "--x9-endpoint", "wss://x9.example:9/ws?x=1"},
         {},
         {{"tabloom.x9Endpoint", "wss://x9.example:9/ws?x=1"}},
         {"启动参数设置算力平台端点"}},
        {"https endpoint refused",
         {"app"},
         {{"TABLOOM_X9_ENDPOINT", "https://x9.example/ws"}},
         {{"tabloom.x9Endpoint", ""}},
         {"启动参数算力平台端点无效"}},
        {"open platform",
         {"app", "--platform", "aa"},
         {},
         {{"tabloom.platform", "aa"}, {"tabloom.lastPlatform.holdem", "aa"}},
         {"启动参数设置平台 = aa"}},
        {"platform that is not open is ignored silently",
         {"app", "--platform", "nope"},
         {{"TABLOOM_PLATFORM", "hh"}},
         {{"tabloom.platform", ""}},
         {}},
    };
    test::ScopedBundle bundle(readyBundle);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        test::TempDir caseDir;
        // Each case gets its own folder and store. make runs after the swap, so the settings write
        // to this case's store.
        defaults = std::make_shared<plat::Defaults>(caseDir.path() / "standard.json");
        auto settings = make();
        // Cleared after make, so only the lines from importLaunchOverrides are compared.
        lines.clear();
        settings->importLaunchOverrides(test.arguments, [&](const std::string& name) -> std::optional<std::string> {
            auto found = test.environment.find(name);
            if (found == test.environment.end()) return std::nullopt;
            return found->second;
        });
        // A key expected as "" must be absent, because a missing value reads as "".
        for (const auto& [key, value] : test.stored)
            EXPECT_EQ(defaults->string(key).value_or(""), value) << key;
        EXPECT_EQ(lines, test.lines);
    }
}

// What a start says of a launch value before it runs, and whether a value
// would change what the settings hold now.
TEST_F(AppSettingsTest, LaunchValuesAreCheckedAndComparedWithWhatIsInEffect) {
    test::ScopedBundle bundle(readyBundle);
    // Finds the option whose first flag matches. An unknown flag gives a default LaunchOption.
    const auto option = [](const std::string& flag) {
        for (const auto& o : AppSettings::launchOptions())
            if (o.flags.front() == flag) return o;
        return AppSettings::LaunchOption{};
    };
    struct Case {
        std::string flag;
        std::string value;
        std::optional<std::string> problem;  // what the reason starts with
        std::optional<bool> inEffect;        // with the built-in values and nothing stored
    };
    const Case cases[] = {
        {"--server-url", "https://builtin.example/ws/stream", std::nullopt, true},
        {"--server-url", "builtin.example", std::nullopt, false},
        {"--server-url", "ws://other.example", std::nullopt, false},
        {"--server-url", "ftp://d.example", "no gateway address (只支持 ws:// 或 wss://)", false},
        {"--server-url", "ws://h:70000", "no gateway address (端口不对)", false},
        {"--server-url", "   ", "no gateway address (地址格式不对)", false},
        {"--pineapple-server-url", "ws://pineapple.example:9000/", std::nullopt, true},
        {"--x9-endpoint", "wss://x9.example/other", std::nullopt, false},
        {"--x9-endpoint", "wss://x9.example/ws", std::nullopt, true},
        {"--x9-endpoint", "https://x9.example/ws", "no account-service endpoint", false},
        {"--platform", "aa", std::nullopt, std::nullopt},
        {"--platform", "zz", "no game platform (one of ", std::nullopt},
        {"--platform", std::string(AppSettings::longestLaunchValue + 1, 'a'), "too long (2049 bytes, at most 2048)",
         std::nullopt},
    };
    for (const Case& c : cases) {
        // The value is cut to 40 bytes in the trace because one case is 2049 bytes long, one more
        // than longestLaunchValue.
        SCOPED_TRACE(c.flag + " " + c.value.substr(0, 40));
        const auto problem = AppSettings::launchValueProblem(option(c.flag), c.value);
        ASSERT_EQ(problem.has_value(), c.problem.has_value()) << problem.value_or("");
        if (problem) {
            EXPECT_TRUE(problem->starts_with(*c.problem)) << *problem;
        }
        if (c.inEffect) {
            EXPECT_EQ(AppSettings::launchValueToStore(option(c.flag), c.value) ==
                          AppSettings::launchValueInEffect(option(c.flag), *defaults),
                      *c.inEffect);
        }
    }
    // A stored value is what runs, not the built-in one.
    defaults->set("tabloom.serverBase", "ws://stored.example");
    EXPECT_EQ(AppSettings::launchValueInEffect(option("--server-url"), *defaults), "ws://stored.example");
    defaults->set("tabloom.platform", "aa");
    EXPECT_EQ(AppSettings::launchValueInEffect(option("--platform"), *defaults),
              GameCatalog::resolvePlatform("aa", GameCatalog::openPlatformKeys()));
}

TEST_F(AppSettingsTest, ScopeReset) {
    struct Case {
        std::optional<std::string> previous;
        std::string current;
        bool wipes;
    };
    // With no scope stored yet, production, production-qv and tabloom-test-qv wipe, while
    // tabloom-test and development do not. Once a scope is stored, a wipe happens only when it
    // differs from the current one.
    const Case cases[] = {
        {{}, "production", true},
        {{}, "production-qv", true},
        {{}, "tabloom-test-qv", true},
        {{}, "tabloom-test", false},
        {{}, "development", false},
        {"production", "production", false},
        {"tabloom-test", "tabloom-test-qv", true},
        {"production-qv", "production", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.previous.value_or("<none>") + " -> " + test.current);
        test::TempDir caseDir;
        plat::Defaults store(caseDir.path() / "standard.json");
        if (test.previous) store.set("tabloom.settingsEnvironment", *test.previous);
        const std::vector<std::string> wiped{"tabloom.serverBase", "tabloom.pineappleServerBase", "tabloom.x9Endpoint",
                                             "tabloom.account.prod.gas", "tabloom.openPlatforms.https://h"};
        // These three keys survive every wipe, while the server bases, the endpoint and the two
        // prefixed keys above go.
        const std::vector<std::string> kept{"tabloom.platform", "tabloom.accounts", "tabloom.lastGame"};
        for (const auto& key : wiped) store.set(key, "x");
        for (const auto& key : kept) store.set(key, "x");

        AppSettings::resetIfEnvironmentChanged(store, test.current);
        for (const auto& key : wiped) EXPECT_EQ(store.object(key).has_value(), !test.wipes) << key;
        for (const auto& key : kept) EXPECT_TRUE(store.object(key).has_value()) << key;
        // The current scope is stored either way, which is why the second call below wipes
        // nothing.
        EXPECT_EQ(store.string("tabloom.settingsEnvironment"), test.current);

        // A later start with the same scope wipes nothing.
        store.set("tabloom.serverBase", "x");
        AppSettings::resetIfEnvironmentChanged(store, test.current);
        EXPECT_EQ(store.string("tabloom.serverBase"), "x");
    }
}

TEST_F(AppSettingsTest, ConstructionMigratesOnceAndDropsRetiredBasesInProductionQv) {
    auto values = readyBundle;
    values["TabloomEnvironment"] = std::string("production");
    // The production environment with the qv brand gives the production-qv scope. That matches the
    // stored scope, so no scope wipe happens here.
    values["TabloomBrand"] = std::string("qv");
    test::ScopedBundle bundle(values);
    defaults->set("tabloom.settingsEnvironment", "production-qv");
    defaults->set("tabloom.settingsPageRemoved", true);
    defaults->set("tabloom.serverBase", "wss://retired.example/api");
    defaults->set("tabloom.pineappleServerBase", "wss://kept.example");
    // With the migration already marked done, construction drops only the stored base equal to the
    // bundle's retired URL and keeps the other one.
    make();
    EXPECT_EQ(defaults->string("tabloom.serverBase"), std::nullopt);
    EXPECT_EQ(defaults->string("tabloom.pineappleServerBase"), "wss://kept.example");

    // Before the one-shot migration every stored server goes, once.
    defaults->remove("tabloom.settingsPageRemoved");
    defaults->set("tabloom.x9Endpoint", "wss://old/ws");
    make();
    EXPECT_EQ(defaults->object("tabloom.pineappleServerBase"), std::nullopt);
    EXPECT_EQ(defaults->object("tabloom.x9Endpoint"), std::nullopt);
    EXPECT_EQ(defaults->boolean("tabloom.settingsPageRemoved"), true);
    defaults->set("tabloom.x9Endpoint", "wss://launch/ws");
    // With the migration flag set, a value stored afterwards survives construction.
    make();
    EXPECT_EQ(defaults->string("tabloom.x9Endpoint"), "wss://launch/ws");
}

TEST_F(AppSettingsTest, PlatformAndGameMemory) {
    test::ScopedBundle bundle(readyBundle);
    auto settings = make();
    settings->setPlatform("aa");
    EXPECT_EQ(defaults->string("tabloom.platform"), "aa");
    EXPECT_EQ(defaults->string("tabloom.lastPlatform.holdem"), "aa");
    EXPECT_EQ(settings->platform(), "aa");

    // A key that is not open is not refused. It resolves to wpk, the first open key, and both keys
    // store that value.
    settings->setPlatform("nope");
    EXPECT_EQ(defaults->string("tabloom.platform"), "wpk");
    EXPECT_EQ(defaults->string("tabloom.lastPlatform.holdem"), "wpk");

    GameCatalog::openPlatformKeys() = {"wpk", "ypk"};
    defaults->set("tabloom.lastPlatform.pineapple", "hh");
    // With hh closed, the pineapple memory resolves to ypk, the pineapple platform still open.
    EXPECT_EQ(settings->lastPlatform("pineapple"), "ypk");
    defaults->set("tabloom.lastPlatform.holdem", "wpk");
    EXPECT_EQ(settings->lastPlatform("holdem"), "wpk");
    // A game with nothing remembered gives nullopt.
    EXPECT_EQ(settings->lastPlatform("ddz"), std::nullopt);

    defaults->set("tabloom.lastGame", "mahjong");
    // An unknown game ID reads as nullopt but is left in the store.
    EXPECT_EQ(settings->lastGameID(), std::nullopt);
    EXPECT_EQ(defaults->string("tabloom.lastGame"), "mahjong");
    defaults->set("tabloom.lastGame", "pineapple");
    EXPECT_EQ(settings->lastGameID(), "pineapple");

    // A stored platform that closed resolves to the first open one.
    defaults->set("tabloom.platform", "majsoul");
    EXPECT_EQ(settings->platform(), "wpk");
}

TEST_F(AppSettingsTest, AdoptLastGameOnlyOnTheFirstCall) {
    test::ScopedBundle bundle(readyBundle);
    {
        auto settings = make();
        // The first call marks adoption done whatever its argument, so the later call with true
        // sets no last game.
        settings->adoptLastGameOnce(false);
        EXPECT_EQ(defaults->boolean("tabloom.lobbyAdopted"), true);
        defaults->set("tabloom.platform", "hh");
        settings->adoptLastGameOnce(true);
        EXPECT_EQ(defaults->object("tabloom.lastGame"), std::nullopt);
    }
    {
        test::TempDir other;
        defaults = std::make_shared<plat::Defaults>(other.path() / "standard.json");
        auto settings = make();
        defaults->set("tabloom.platform", "hh");
        // On a fresh store, the first call with true takes the game of the stored platform: hh
        // gives pineapple.
        settings->adoptLastGameOnce(true);
        EXPECT_EQ(defaults->string("tabloom.lastGame"), "pineapple");
    }
    {
        // A stored last game that is no longer open is dropped when nothing holds the platform.
        test::TempDir other;
        defaults = std::make_shared<plat::Defaults>(other.path() / "standard.json");
        auto settings = make();
        // The fixture's destructor restores the open set emptied here.
        GameCatalog::openPlatformKeys() = {};
        defaults->set("tabloom.lastGame", "holdem");
        settings->adoptLastGameOnce(true);
        EXPECT_EQ(defaults->object("tabloom.lastGame"), std::nullopt);
    }
}

}  // namespace
}  // namespace tabloom
