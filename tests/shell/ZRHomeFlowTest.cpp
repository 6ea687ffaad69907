// A signed-in ZR user on the real program under Xvfb, against the account
// stand-in, driven with real pointer and key events: the lobby, the pages
// pushed over it and a problem report. Each step's window is written under
// build/<preset>/ui-screenshots/zr-home-flow.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "platform/Keychain.h"
#include "platform/SerialQueue.h"
#include "session/KeychainX9TokenStorage.h"
#include "session/X9Credentials.h"
#include "shared/BuildEnvironment.h"
#include "support/ScopedBundle.h"
#include "support/SpawnedProgram.h"
#include "support/StandinProcess.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path program = std::filesystem::path(TABLOOM_APP_DIR) / "tabloom" / "tabloom";
const std::filesystem::path screenshots =
    std::filesystem::path(TABLOOM_BINARY_DIR) / "ui-screenshots" / "zr-home-flow";

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The application's Info.plist with some string values replaced.
void writeBundle(const std::filesystem::path& dir, const std::map<std::string, std::string>& values) {
    std::string plist = slurp(std::filesystem::path(TABLOOM_APP_DIR) / "tabloom" / "Info.plist");
    for (const auto& [key, value] : values) {
        const auto keyAt = plist.find("<key>" + key + "</key>");
        ASSERT_NE(keyAt, std::string::npos) << key;
        const auto start = plist.find("<string>", keyAt) + 8;
        plist.replace(start, plist.find("</string>", start) - start, value);
    }
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Info.plist") << plist;
}

// Signs in at the stand-in as the program would and leaves the token where
// the program, finding no keyring, looks for it.
void signIn(const std::string& base, const std::filesystem::path& dataHome) {
    const test::ScopedBundle build({{"TabloomEnvironment", std::string("development")}, {"TabloomBrand", std::string("zr")}});
    auto keychain = std::make_shared<plat::FileKeychain>(dataHome / "tabloom" / "keychain" / "items.json");
    auto queue = plat::SerialQueue::make("test.main");
    auto credentials = std::make_shared<X9Credentials>(
        "", "machine-1", "wpk",
        std::make_shared<KeychainX9TokenStorage>(BuildEnvironment::keychainService("wstoken"), keychain),
        X9Credentials::HTTPFactory{}, queue);
    const auto call = [&](auto start) {
        auto promise = std::make_shared<std::promise<std::optional<X9LoginError>>>();
        auto future = promise->get_future();
        queue->async([&, promise] { start([promise](std::optional<X9LoginError> error) { promise->set_value(error); }); });
        ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
        ASSERT_FALSE(future.get().has_value());
    };
    call([&](auto done) { credentials->sendCode(base, "player@example.com", done); });
    call([&](auto done) { credentials->login(base, "player@example.com", "246810", done); });
    queue->sync([] {});
}

struct Item {
    std::string text;
    int x = 0;
    int y = 0;
};

// The running program, asked for its window and named items by signal.
class Probe {
public:
    explicit Probe(test::SpawnedProgram& app) : app_(app) {}

    bool ready() { return waitFor("probe ready", 60s); }

    std::map<std::string, Item> take(const std::string& step) {
        ++count_;
        app_.signal(SIGUSR1);
        std::map<std::string, Item> items;
        if (!waitFor("probe " + std::to_string(count_) + "\n", 20s)) return items;
        const auto shot = screenshots / ("probe-" + std::to_string(count_) + ".png");
        std::filesystem::rename(shot, screenshots / (step + ".png"));
        std::istringstream lines(slurp(shot.string() + ".items"));
        std::filesystem::remove(shot.string() + ".items");
        std::string line;
        while (std::getline(lines, line)) {
            const auto first = line.find('\t');
            const auto second = line.rfind('\t');
            Item item;
            item.text = line.substr(first + 1, second - first - 1);
            std::istringstream(line.substr(second + 1)) >> item.x >> item.y;
            items[line.substr(0, first)] = item;
        }
        return items;
    }

private:
    bool waitFor(const std::string& text, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (app_.output().find(text) != std::string::npos) return true;
            if (app_.wait(0ms)) return false;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    test::SpawnedProgram& app_;
    int count_ = 0;
};

int xdotool(const std::string& arguments) { return std::system(("xdotool " + arguments).c_str()); }

void click(const Item& item) {
    ASSERT_EQ(xdotool("mousemove --sync " + std::to_string(item.x) + " " + std::to_string(item.y) + " click 1"), 0);
}

// Until the named item is on screen (the session settles, a page loads).
std::map<std::string, Item> takeWhen(Probe& probe, const std::string& step, const std::string& name,
                                     const std::string& text = "") {
    std::map<std::string, Item> items;
    for (int attempt = 0; attempt < 40; ++attempt) {
        items = probe.take(step);
        const auto found = items.find(name);
        if (found != items.end() && (text.empty() || found->second.text == text)) break;
        std::this_thread::sleep_for(250ms);
    }
    return items;
}

TEST(ZRHomeFlow, ASignedInUserReachesThePagesAndSendsAReport) {
    test::XvfbServer server("800x900x24");
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    ::setenv("DISPLAY", server.display().c_str(), 1);
    if (xdotool("version >/dev/null") != 0) GTEST_SKIP() << "no xdotool";

    test::TempDir home;
    test::StandinProcess account({"--service", "account", "--port", "0", "--scenario-json", R"({"verify_code":"246810"})"});
    const std::string port = std::to_string(account.port);
    signIn("http://127.0.0.1:" + port, home.path() / "data");

    writeBundle(home.path() / "bundle", {{"TabloomEnvironmentReady", "YES"},
                                         {"TabloomBrand", "zr"},
                                         {"TabloomX9Endpoint", "ws://127.0.0.1:" + port + "/ws"}});
    std::filesystem::remove_all(screenshots);
    std::filesystem::create_directories(screenshots);
    std::filesystem::create_directories(home.path() / "run");
    std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);
    test::SpawnedProgram app(program, {"--probe", screenshots.string()},
                             {{"TABLOOM_BUNDLE_DIR", (home.path() / "bundle").string()},
                              {"QT_QPA_PLATFORM", "xcb"},
                              {"DISPLAY", server.display()},
                              {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                              {"XDG_RUNTIME_DIR", (home.path() / "run").string()},
                              {"XDG_DATA_HOME", (home.path() / "data").string()},
                              {"XDG_CONFIG_HOME", (home.path() / "config").string()}},
                             home.path());
    Probe probe(app);
    ASSERT_TRUE(probe.ready()) << app.errors();

    auto items = takeWhen(probe, "1-lobby", "zrAccountChipText");
    ASSERT_TRUE(items.count("zrContentView")) << app.errors();
    EXPECT_TRUE(items.count("zrGamesSection"));
    EXPECT_TRUE(items.count("zrMoreSection"));
    EXPECT_EQ(items.count("placeholderView"), 0u);

    click(items.at("zrAccountChip"));
    items = takeWhen(probe, "2-account", "placeholderScreen", "ZRAccountView");
    EXPECT_EQ(items["placeholderScreen"].text, "ZRAccountView");
    ASSERT_EQ(xdotool("key Escape"), 0);
    items = takeWhen(probe, "3-lobby-again", "zrReportRow");

    ASSERT_TRUE(items.count("zrReportRow"));
    click(items.at("zrReportRow"));
    items = takeWhen(probe, "4-report", "zrReportDescription");
    ASSERT_TRUE(items.count("zrFeedbackView")) << app.errors();
    EXPECT_TRUE(items.count("zrReportPlaceholder"));
    EXPECT_EQ(items["zrNavigationTitle"].text, "日志上报");

    click(items.at("zrReportDescription"));
    ASSERT_EQ(xdotool("type --delay 30 '  no advice at the table '"), 0);
    items = takeWhen(probe, "5-report-typed", "zrReportDescription", "  no advice at the table ");
    EXPECT_EQ(items["zrReportDescription"].text, "  no advice at the table ");
    EXPECT_EQ(items.count("zrReportPlaceholder"), 0u);

    click(items.at("zrReportSubmit"));
    items = takeWhen(probe, "6-report-sent", "zrReportResult");
    ASSERT_TRUE(items.count("zrReportResult")) << app.errors();
    EXPECT_EQ(items["zrReportResult"].text, "已上报,感谢反馈");
    EXPECT_EQ(items["zrReportDescription"].text, "") << "a sent report empties the draft";

    click(items.at("zrNavigationBack"));
    items = takeWhen(probe, "7-back-to-lobby", "zrMoreSection");
    ASSERT_TRUE(items.count("zrGame_holdem"));

    click(items.at("zrGame_holdem"));
    items = takeWhen(probe, "8-game", "placeholderScreen", "ZRGamePageView");
    EXPECT_EQ(items["placeholderScreen"].text, "ZRGamePageView");

    app.signal(SIGTERM);
    EXPECT_TRUE(app.wait(20s).has_value());
}

}  // namespace
}  // namespace tabloom
