// Command lines as a user types them, on the real program: each started
// alone (a first start) and beside a running copy with the same settings (a
// second start). Both refuse a bad line the same way before anything else;
// a second start says which options it could not apply and ends with 3.
#include <gtest/gtest.h>

#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/StartupNotice.h"
#include "platform/files/Defaults.h"
#include "shell/Eventually.h"
#include "shell/LaunchHome.h"
#include "shell/LaunchLine.h"
#include "shell/ProgramPaths.h"
#include "support/SpawnedProgram.h"
#include "support/XvfbServer.h"

// A namespace of its own: the folder's tests are compiled as one unit.
namespace tabloom::launchlinetest {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::program;
using Environment = std::map<std::string, std::optional<std::string>>;

using Home = test::LaunchHome;

// The first start of a line that is fine runs its window; stopped then.
constexpr int runs = -1;

// One row of the launch table: a command line and extra environment, with the exit status and a
// text fragment expected from a start alone and from a start beside the running copy. The Says
// strings are matched as substrings of output plus errors, so an empty one always matches.
struct Line {
    const char* name;
    std::vector<std::string> arguments;  // "{shot}" and "{probe}" stand for paths of the start's own
    Environment variables;
    // Exit status of a start alone, or runs: the start must then reach its start-up line and
    // socket, and end with 0 on SIGTERM. A status of 2 also requires no settings folder and output
    // under 400 bytes.
    int first;
    std::string firstSays;
    // Exit status beside the running copy. The notApplied text must appear exactly when this is 3,
    // and a 2 must not say that the window was raised.
    int second;
    std::string secondSays;
};

// Fragments matched as substrings; badPlatform stops before the list of platforms, so that list is
// not pinned here.
const char* const handedOver = "its window was brought to the front";
const char* const unknown = "tabloom: unknown option --sever-url.\nSee tabloom --help.";
const char* const needsServer = "tabloom: --server-url needs a value: --server-url VALUE or --server-url=VALUE.";
const char* const needsShot = "tabloom: --screenshot needs a value: --screenshot VALUE or --screenshot=VALUE.";
const char* const badServer = "tabloom: the value of --server-url is no gateway address (只支持 ws:// 或 wss://).";
const char* const badPlatform = "tabloom: the value of --platform is no game platform (one of ";
const char* const badVariable =
    "tabloom: the value of TABLOOM_SERVER_URL is no gateway address (只支持 ws:// 或 wss://): it is not used.";
// Whether this appears in a second start's output must match a second status of 3, in both
// directions.
const char* const notApplied = "Not applied, since that copy already runs with the settings in ";

// The running copy runs with this gateway.
const char* const runningServer = "ws://running.example";

// Built once on first use and returned by reference. The order matters, since every second start
// runs against the same running copy and its settings.
const std::vector<Line>& lines() {
    static const std::vector<Line> all{
        {"plain", {}, {}, runs, "", 0, handedOver},
        {"help", {"--help"}, {}, 0, "Beside a running copy, a start", 0, "Beside a running copy, a start"},
        {"Qt's own option", {"-platform", "offscreen"}, {}, runs, "", 0, handedOver},
        {"typo", {"--sever-url", "ws://a.example"}, {}, 2, unknown, 2, unknown},
        {"typo joined", {"--sever-url=ws://a.example"}, {}, 2, unknown, 2, unknown},
        {"option for a value", {"--server-url", "--platform", "jj"}, {}, 2, needsServer, 2, needsServer},
        {"help for a value", {"--server-url", "--help"}, {}, 2, needsServer, 2, needsServer},
        {"screenshot for a value", {"--server-url", "--screenshot", "{shot}"}, {}, 2, needsServer, 2, needsServer},
        {"screenshot last", {"--screenshot"}, {}, 2, needsShot, 2, needsShot},
        {"screenshot empty", {"--screenshot="}, {}, 2, needsShot, 2, needsShot},
        {"no address", {"--server-url", "ftp://d.example"}, {}, 2, badServer, 2, badServer},
        {"no platform", {"--platform", "zz"}, {}, 2, badPlatform, 2, badPlatform},
        {"stray argument", {"stray"}, {}, 2, "tabloom: unexpected argument \"stray\".", 2,
         "tabloom: unexpected argument \"stray\"."},
        {"unknown", {"--nosuch"}, {}, 2, "tabloom: unknown option --nosuch.", 2, "tabloom: unknown option --nosuch."},
        {"screenshot", {"--screenshot", "{shot}"}, {}, 0, "", 3,
         "--screenshot {shot}: only a starting copy writes its first frame"},
        {"probe", {"--probe", "{probe}"}, {}, runs, "", 3, "--probe {probe}: only a starting copy probes its window"},
        {"same server", {"--server", "ws://running.example/ws/stream"}, {}, runs, "", 0, handedOver},
        {"last of two counts", {"--server-url", "ws://a.example", "--server-url=ws://running.example"}, {}, runs, "", 0,
         handedOver},
        {"variable empty", {}, {{"TABLOOM_SERVER_URL", ""}, {"TABLOOM_PLATFORM", ""}}, runs, "", 0, handedOver},
        {"variable wrong", {}, {{"TABLOOM_SERVER_URL", "ftp://d.example"}}, runs, badVariable, 0, badVariable},
        // Last: a later start with the running gateway would drop what this one keeps.
        {"other server", {"--server-url", "ws://other.example"}, {}, runs, "", 3,
         "--server-url: kept, it takes effect at the next start"},
    };
    return all;
}

// Replaces each {shot} with scratch/shot.png and each {probe} with scratch/probes, so arguments
// and expected messages name the same paths. The search starts again from the beginning after each
// replacement.
std::string replaced(std::string text, const std::filesystem::path& scratch) {
    for (const auto& [token, name] : {std::pair{"{shot}", "shot.png"}, std::pair{"{probe}", "probes"}}) {
        for (auto at = text.find(token); at != std::string::npos; at = text.find(token))
            text.replace(at, std::strlen(token), (scratch / name).string());
    }
    return text;
}

// Applies the text replacement to each argument in turn, keeping their order.
std::vector<std::string> replaced(const std::vector<std::string>& arguments, const std::filesystem::path& scratch) {
    std::vector<std::string> result;
    for (const std::string& argument : arguments) result.push_back(replaced(argument, scratch));
    return result;
}

// Entries from a Line override the home's; a nullopt value is carried over as is, the same form
// LaunchHome uses for variables it clears.
Environment with(Environment env, const Environment& variables) {
    for (const auto& [name, value] : variables) env[name] = value;
    return env;
}

// The line that says most: the last one, the program's own progress lines left out.
std::string tellingLine(const std::string& text) {
    // Keeps the last non-empty line not starting with "See ", "first frame" or "probe ". For
    // example, "tabloom: unknown option --nosuch.\nSee tabloom --help." yields its first line.
    // Empty text, or text where every line is left out, gives an empty string.
    std::string telling;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(begin, end - begin);
        if (!line.empty() && !line.starts_with("See ") && !line.starts_with("first frame") && !line.starts_with("probe "))
            telling = line;
        // Without a final newline, end is text.size(), so begin passes the end and the loop stops.
        begin = end + 1;
    }
    return telling;
}

TEST(LaunchLine, AFirstAndASecondStartRefuseTheSameLinesAndASecondSaysWhatItDidNotApply) {
    // One copy runs through the whole table with its own gateway; every second start shares its
    // home, and so its settings and instance socket.
    Home runningHome;
    test::SpawnedProgram running(program, {"--server-url", runningServer}, runningHome.environment(), runningHome.out());
    ASSERT_TRUE(runningHome.running(running)) << running.errors();

    // A Markdown table of what each start said, printed once every line has run.
    std::string table = "| command line | first start | second start |\n|---|---|---|\n";
    for (const Line& line : lines()) {
        SCOPED_TRACE(line.name);
        std::string shown;
        // Variables are shown as NAME=value, with a nullopt value shown empty, followed by the
        // arguments; each item is followed by a space.
        for (const auto& [name, value] : line.variables) shown += name + "=" + value.value_or("") + " ";
        for (const std::string& argument : line.arguments) shown += argument + " ";

        // Alone, in a home of its own.
        Home home;
        // Scratch paths sit under this start's own fresh home, so a screenshot of one line cannot
        // be seen by another.
        const auto scratch = home.dir.path() / "scratch";
        test::SpawnedProgram first(program, replaced(line.arguments, scratch), with(home.environment(), line.variables),
                                   home.out());
        // Stays runs for a line that runs, so its table cell reads "runs, 0".
        int firstStatus = runs;
        if (line.first == runs) {
            ASSERT_TRUE(home.running(first)) << first.errors();
            ASSERT_TRUE(first.signal(SIGTERM));
            EXPECT_EQ(first.wait(30s), 0) << first.errors();
        } else {
            // -2 stands for a start that did not end within 60 seconds; it matches no expected
            // status.
            firstStatus = first.wait(60s).value_or(-2);
            EXPECT_EQ(firstStatus, line.first) << first.errors();
        }
        // The two streams are joined, so the expected fragment may be on either one.
        const std::string firstSaid = first.output() + first.errors();
        EXPECT_NE(firstSaid.find(replaced(line.firstSays, scratch)), std::string::npos) << firstSaid;
        if (line.first == 2) {
            // A start that never ran makes no settings folder.
            EXPECT_FALSE(std::filesystem::exists(home.settings())) << "settings folder made";
            // Keeps a refusal to a few lines, so no longer text such as the help can pass as a
            // refusal.
            EXPECT_LT(firstSaid.size(), 400u);
        }
        // name is a const char*, so it is compared through a std::string rather than by pointer.
        if (line.name == std::string("screenshot")) {
            EXPECT_TRUE(std::filesystem::exists(scratch / "shot.png"));
        }

        // Beside the running copy.
        const auto secondScratch = runningHome.dir.path() / "scratch";
        test::SpawnedProgram second(program, replaced(line.arguments, secondScratch),
                                    with(runningHome.environment(), line.variables), runningHome.out());
        // -2 again marks a second start that did not end within 60 seconds.
        const int secondStatus = second.wait(60s).value_or(-2);
        EXPECT_EQ(secondStatus, line.second) << second.output() << second.errors();
        const std::string secondSaid = second.output() + second.errors();
        EXPECT_NE(secondSaid.find(replaced(line.secondSays, secondScratch)), std::string::npos) << secondSaid;
        // Compares two booleans: the notApplied text appears if and only if the expected second
        // status is 3.
        EXPECT_EQ(secondSaid.find(notApplied) != std::string::npos, line.second == 3) << secondSaid;
        if (line.second == 2) {
            EXPECT_EQ(secondSaid.find(handedOver), std::string::npos) << "raised the window";
        }
        EXPECT_FALSE(std::filesystem::exists(secondScratch / "shot.png")) << "the second start wrote a screenshot";
        // wait(0ms) returns nullopt only while the running copy has not ended.
        EXPECT_EQ(running.wait(0ms), std::nullopt) << "the running copy ended";

        // A cell shows the status, or "runs, 0", followed by the telling line cut to 120 bytes.
        const auto said = [](const std::string& text, int status) {
            std::string cell = status == runs ? "runs, 0" : std::to_string(status);
            const std::string telling = tellingLine(text);
            if (!telling.empty()) cell += ": " + telling.substr(0, 120);
            return cell;
        };
        table += "| " + shown + "| " + said(firstSaid, firstStatus) + " | " + said(secondSaid, secondStatus) + " |\n";
    }
    std::printf("%s", table.c_str());

    // The running copy still runs with its own gateway; the one a second
    // start kept applies at the next start.
    ASSERT_TRUE(running.signal(SIGTERM));
    // After ending with 0, the defaults file must still hold the running copy's own gateway; the
    // "other server" line only kept its value.
    ASSERT_EQ(running.wait(30s), 0) << running.errors();
    EXPECT_EQ(plat::Defaults(runningHome.defaultsFile()).string("tabloom.serverBase"), runningServer);
    // A later start in the same home with --screenshot must exit 0, store the kept gateway in the
    // defaults and leave no launch.kept behind.
    test::SpawnedProgram next(program, {"--screenshot", (runningHome.out() / "next.png").string()},
                              runningHome.environment(), runningHome.out());
    ASSERT_EQ(next.wait(60s), 0) << next.errors();
    EXPECT_EQ(plat::Defaults(runningHome.defaultsFile()).string("tabloom.serverBase"), "ws://other.example");
    EXPECT_FALSE(std::filesystem::exists(runningHome.settings() / "launch.kept"));
}

// What a launcher sees on the root window: the startup-notification
// messages, put together.
class StartupMessages {
public:
    // Connects to the given display and selects property-change events on the first screen's root
    // window. Startup-notification messages are sent to the root with that mask, so they reach
    // this connection. The two message types are then interned by name.
    explicit StartupMessages(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        begin_ = atom("_NET_STARTUP_INFO_BEGIN");
        more_ = atom("_NET_STARTUP_INFO");
    }
    ~StartupMessages() { xcb_disconnect(connection_); }

    // The messages complete so far.
    const std::vector<std::string>& read() {
        // Drains queued events without blocking. Each message carries up to 20 bytes; a BEGIN
        // message starts a new text, and a chunk of fewer than 20 non-NUL bytes completes it. For
        // example, a 45-byte text arrives as chunks of 20, 20 and 5 bytes.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            // The high bit marks events sent by another client; masking it off accepts those
            // events too.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == begin_) partial_.clear();
                if (message->type == begin_ || message->type == more_) {
                    const char* bytes = reinterpret_cast<const char*>(message->data.data8);
                    const std::size_t length = strnlen(bytes, 20);
                    partial_.append(bytes, length);
                    if (length < 20) messages_.push_back(std::move(partial_));
                }
            }
            // Events from xcb_poll_for_event are allocated with malloc, so each one is released
            // with free after use.
            std::free(event);
        }
        // Holds every complete message received since construction, not just new ones.
        return messages_;
    }

private:
    // With only_if_exists set to 0, the atom is created if it is missing; a failed reply gives
    // XCB_ATOM_NONE.
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return found;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    xcb_atom_t begin_ = XCB_ATOM_NONE;
    xcb_atom_t more_ = XCB_ATOM_NONE;
    std::string partial_;
    std::vector<std::string> messages_;
};

TEST(LaunchLine, ASecondStartEndsTheStartupNotificationItWasStartedWith) {
    test::XvfbServer xvfb;
    // An empty display name means no virtual X server could be started.
    ASSERT_FALSE(xvfb.display().empty()) << "no virtual X server";
    Home home;
    // The running copy gets no DISPLAY and uses the offscreen platform, so only the second starts,
    // which are given DISPLAY, reach this X server.
    test::SpawnedProgram running(program, {}, home.environment(), home.out());
    ASSERT_TRUE(home.running(running)) << running.errors();

    // Connected only after the copy is running and before any second start, so it sees only the
    // second starts' messages.
    StartupMessages launcher(xvfb.display());
    // Longer than one message, with what needs quoting.
    const std::string id = "launcher/tabloom-42 \"x\"_TIME123456789";
    Environment env = home.environment();
    env["DISPLAY"] = xvfb.display();
    env["DESKTOP_STARTUP_ID"] = id;
    // Handed over, handed over with options left undone, and refused.
    for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"--probe", "d"},
                                  std::vector<std::string>{"--nosuch"}}) {
        test::SpawnedProgram second(program, arguments, env, home.out());
        // Only requires that each start ends within 60 seconds; its exit status is not checked
        // here.
        EXPECT_NE(second.wait(60s), std::nullopt);
    }
    // Waits for three complete messages, one for each second start.
    ASSERT_TRUE(eventually([&] { return launcher.read().size() >= 3; }, 10s));
    // Because the id holds a space and quotes, it is sent in quotes with its inner quotes escaped
    // by backslashes. The last check shows an id without such characters is sent bare.
    const std::string expected = "remove: ID=\"launcher/tabloom-42 \\\"x\\\"_TIME123456789\"";
    // Exactly three messages, identical, whether the start was handed over, left options undone or
    // was refused.
    EXPECT_EQ(launcher.read(), (std::vector<std::string>{expected, expected, expected}));
    EXPECT_EQ(plat::startupRemoveMessage(id), expected);
    EXPECT_EQ(plat::startupRemoveMessage("plain_TIME1"), "remove: ID=plain_TIME1");
}

// Every option that takes a value, by each of its names, refuses a missing,
// empty, option-like and over-long value alike in both spellings.
TEST(LaunchLine, EveryValuedOptionRefusesABadValueInBothSpellings) {
    // Every name that must take a value. Each flag of every launch option is checked to be in this
    // list, so a new valued option fails the test until it is added here.
    const std::vector<std::string> valued{
        "--screenshot", "--probe", "--server-url", "--server", "--pineapple-server-url", "--x9-endpoint", "--platform",
        "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-qwindowicon",
        "-qwindowtitle", "-session", "-display", "-geometry"};
    for (const AppSettings::LaunchOption& option : AppSettings::launchOptions()) {
        for (const std::string& flag : option.flags)
            EXPECT_NE(std::find(valued.begin(), valued.end(), flag), valued.end()) << flag << " is missing here";
    }
    // One byte over the limit is enough to trigger the too-long message.
    const std::size_t longest = AppSettings::longestLaunchValue;
    const std::string overLong(longest + 1, 'a');
    // A lookup that finds no variables, so only the command line is read.
    const auto noEnvironment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    for (const std::string& name : valued) {
        const std::string needs = name + " needs a value: " + name + " VALUE or " + name + "=VALUE";
        const std::string tooLong = "the value of " + name + " is too long (" + std::to_string(longest + 1) +
                                    " bytes, at most " + std::to_string(longest) + ")";
        // A missing value, an empty value, and a value that looks like an option (including --help
        // and Qt's -platform) all count as missing. An over-long value reports its length in both
        // spellings.
        const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
            {{name}, needs},
            {{name, ""}, needs},
            {{name + "="}, needs},
            {{name, "--help"}, needs},
            {{name, "--platform", "jj"}, needs},
            {{name, "-platform", "offscreen"}, needs},
            {{name, overLong}, tooLong},
            {{name + "=" + overLong}, tooLong},
        };
        for (const auto& [arguments, says] : cases) {
            // The line begins with a program name, as an argv does.
            std::vector<std::string> line{"tabloom"};
            line.insert(line.end(), arguments.begin(), arguments.end());
            SCOPED_TRACE(testing::PrintToString(arguments).substr(0, 120));
            const LaunchLine read = readLaunchLine(line, noEnvironment);
            EXPECT_EQ(read.problem, says);
            // A refused line carries no launch values and asks for neither a screenshot nor a
            // probe.
            EXPECT_TRUE(read.launchValues.empty());
            EXPECT_FALSE(read.screenshot || read.probe);
        }
    }
}

}  // namespace
}  // namespace tabloom::launchlinetest
