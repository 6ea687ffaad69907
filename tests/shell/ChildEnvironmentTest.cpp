// What the program sets for itself (MESA_SHADER_CACHE_DISABLE)
// reaches no program it starts, in each way it starts one, while what the
// user set passes through as it was. The real program under Xvfb, signed in
// at the account stand-in; stand-ins on PATH for the programs it starts
// write the environment they got. TABLOOM_CHILD_TEST_PROGRAM runs the table
// on another build of the program.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/Eventually.h"
#include "shell/ProgramPaths.h"
#include "shell/WindowProbe.h"
#include "support/AppBundle.h"
#include "support/Slurp.h"
#include "support/SpawnedProgram.h"
#include "support/StandinProcess.h"
#include "support/StandinSignIn.h"
#include "support/TempDir.h"
#include "support/XWindows.h"
#include "support/XvfbServer.h"

// A namespace of its own: the folder's tests are compiled as one unit.
namespace tabloom::childenvironmenttest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

fs::path program() {
    const char* other = std::getenv("TABLOOM_CHILD_TEST_PROGRAM");
    return other && *other ? fs::path(other) : test::program;
}

// A variable only the user set, and one the user set empty, which the
// program counts as not set and sets for itself.
const std::string userOnly = "TABLOOM_TEST_USER_VALUE";
const std::string userValue = "kept as given";
const std::string setEmpty = "MESA_SHADER_CACHE_DISABLE";

// A stand-in for the program `name` that writes the environment it was
// started with (as /proc shows it) to `out`/NAME.env and ends with `status`.
void writeStandIn(const fs::path& bin, const fs::path& out, const std::string& name, int status) {
    const fs::path part = out / (name + ".part");
    const fs::path done = out / (name + ".env");
    std::ofstream(bin / name) << "#!/bin/sh\ncat /proc/$$/environ > '" << part.string() << "' && mv '" << part.string()
                              << "' '" << done.string() << "'\nexit " << status << "\n";
    fs::permissions(bin / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
}

std::optional<std::string> whenWritten(const fs::path& file) {
    if (!test::eventually([&] { return fs::exists(file); }, 60s)) return std::nullopt;
    return test::slurp(file);
}

using Variables = std::map<std::string, std::string>;

Variables variablesOf(const std::string& environment) {
    Variables variables;
    std::size_t begin = 0;
    while (begin < environment.size()) {
        std::size_t end = environment.find('\0', begin);
        if (end == std::string::npos) end = environment.size();
        const std::string entry = environment.substr(begin, end - begin);
        if (const auto equals = entry.find('='); equals != std::string::npos)
            variables[entry.substr(0, equals)] = entry.substr(equals + 1);
        begin = end + 1;
    }
    return variables;
}

// The capture process `parent` started, by its program's name: another
// build of the program starts the capture program beside it.
std::optional<pid_t> captureOf(pid_t parent) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        if (fs::read_symlink(entry.path() / "exe", error).filename() != "tabloom_broadcast") continue;
        const std::string stat = test::slurp(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int parentOf = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parentOf) != 2) continue;
        if (parentOf == parent && state != 'Z') return std::stoi(name);
    }
    return std::nullopt;
}

// libpulse never autospawns an audio server for root: as root, the program
// runs as an ordinary user would, uid 1000 in a user namespace of its own.
// Gives the program and its arguments to start; `why` says when root stays root.
std::pair<fs::path, std::vector<std::string>> asOrdinaryUser(const std::vector<std::string>& arguments,
                                                             std::string& why) {
    const fs::path unshare = "/usr/bin/unshare";
    if (::geteuid() != 0) return {program(), arguments};
    if (std::system((unshare.string() + " --map-user=1000 --map-group=1000 true 2>/dev/null").c_str()) != 0) {
        why = "root without user namespaces, and libpulse never autospawns for root";
        return {program(), arguments};
    }
    std::vector<std::string> line{"--map-user=1000", "--map-group=1000", program().string()};
    line.insert(line.end(), arguments.begin(), arguments.end());
    return {unshare, line};
}

struct Child {
    std::string way;
    // As the child was started with; nullopt when it never started.
    std::optional<std::string> environment;
    // Why the way could not be shown here; "" when it was.
    std::string notShown;
};

std::string shownValue(const Variables& variables, const std::string& name) {
    const auto found = variables.find(name);
    return found == variables.end() ? "(not set)" : "\"" + found->second + "\"";
}

TEST(ChildEnvironment, WhatTheProgramSetsForItselfReachesNoProgramItStarts) {
    const test::XvfbServer server("800x900x24");
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    ::setenv("DISPLAY", server.display().c_str(), 1);
    if (test::xdotool("version >/dev/null") != 0) GTEST_SKIP() << "no xdotool";

    const test::TempDir home;
    const fs::path bin = home.path() / "bin";
    const fs::path out = home.path() / "out";
    const fs::path probes = home.path() / "probes";
    for (const fs::path& folder : {bin, out, probes, home.path() / "run"}) fs::create_directories(folder);
    fs::permissions(home.path() / "run", fs::perms::owner_all);

    test::SignedInStandins services(home.path(), "");
    ASSERT_TRUE(services.ready);

    // The programs it starts, as their stand-ins on PATH: the URL opener
    // Qt runs, the session bus GLib autolaunches for the keyring (it fails,
    // so the program finds no keyring), the audio server libpulse
    // autospawns (it fails too, and the keep-alive goes silent).
    writeStandIn(bin, out, "xdg-open", 0);
    writeStandIn(bin, out, "dbus-launch", 1);
    writeStandIn(bin, out, "pulseaudio", 1);
    const fs::path pulseConfig = home.path() / "client.conf";
    std::ofstream(pulseConfig) << "autospawn = yes\ndaemon-binary = " << (bin / "pulseaudio").string() << "\n";

    test::Environment environment = test::ownHomeEnvironment(home.path(), server.display());
    const char* path = std::getenv("PATH");
    environment["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
    environment["XDG_CACHE_HOME"] = (home.path() / "cache").string();
    environment["PULSE_SERVER"] = std::nullopt;
    environment["PULSE_CLIENTCONFIG"] = pulseConfig.string();
    environment[userOnly] = userValue;
    environment[setEmpty] = "";

    std::string stillRoot;
    std::vector<std::string> arguments{"--probe", probes.string()};
    for (const auto& argument : services.arguments()) arguments.push_back(argument);
    const auto [run, line] = asOrdinaryUser(arguments, stillRoot);
    test::SpawnedProgram app(run, line, environment, out);
    test::Probe probe(app, probes);
    ASSERT_TRUE(probe.ready()) << app.errors();

    std::vector<Child> children;
    // At the start: the keyring's session bus, the keep-alive's audio server.
    children.push_back(
        {"D-Bus autolaunch for the keyring (GLib runs dbus-launch)", whenWritten(out / "dbus-launch.env"), ""});
    const std::string audio = "the audio server's autospawn (libpulse runs pulseaudio)";
    if (stillRoot.empty())
        children.push_back({audio, whenWritten(out / "pulseaudio.env"), ""});
    else
        children.push_back({audio, std::nullopt, stillRoot});

    // The support link at the foot of the home page.
    const std::uint32_t window = test::waitForWindowOf(server.display(), app.pid());
    ASSERT_NE(window, 0u) << "no window shown";
    ASSERT_EQ(test::xdotool("windowsize " + std::to_string(window) + " 430 860"), 0);
    auto items = test::takeSettled(probe, "home", "supportLink");
    for (int turn = 0; turn < 20 && items.count("supportLink") && items["supportLink"].y > 820; ++turn) {
        ASSERT_EQ(test::xdotool("mousemove --sync 215 400 click --repeat 5 5"), 0);
        items = test::takeSettled(probe, "home-scrolled", "supportLink");
    }
    ASSERT_TRUE(items.count("supportLink")) << app.errors();
    test::click(items.at("supportLink"));
    children.push_back({"the support link (Qt runs xdg-open)", whenWritten(out / "xdg-open.env"), ""});

    // Recording: the capture process.
    ASSERT_EQ(test::xdotool("mousemove --sync 215 400 click --repeat 30 4"), 0);
    items = test::takeSettled(probe, "home-top", "gameTile_holdem");
    ASSERT_TRUE(items.count("gameTile_holdem")) << app.errors();
    test::click(items.at("gameTile_holdem"));
    items = test::takeSettled(probe, "game", "gameRecord");
    ASSERT_TRUE(items.count("gameRecord")) << app.errors();
    test::click(items.at("gameRecord"));
    std::optional<pid_t> capture;
    test::eventually([&] { return (capture = captureOf(app.pid())).has_value(); }, 60s);
    std::optional<std::string> captureEnvironment;
    if (capture) captureEnvironment = test::slurp("/proc/" + std::to_string(*capture) + "/environ");
    children.push_back({"the capture process (record)", captureEnvironment, ""});

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30s), 0) << app.errors();

    std::string table = "| way | " + setEmpty + " | " + userOnly + " |\n|---|---|---|\n";
    for (const Child& child : children) {
        SCOPED_TRACE(child.way);
        if (!child.notShown.empty()) {
            table += "| " + child.way + " | not shown here: " + child.notShown + " | | |\n";
            continue;
        }
        EXPECT_TRUE(child.environment.has_value()) << "never started\n" << app.errors();
        if (!child.environment) {
            table += "| " + child.way + " | never started | | |\n";
            continue;
        }
        const Variables seen = variablesOf(*child.environment);
        EXPECT_TRUE(seen.contains(setEmpty) && seen.at(setEmpty).empty()) << shownValue(seen, setEmpty);
        EXPECT_EQ(shownValue(seen, userOnly), "\"" + userValue + "\"");
        table += "| " + child.way + " | " + shownValue(seen, setEmpty) + " | " +
                 shownValue(seen, userOnly) + " |\n";
    }
    std::printf("%s", table.c_str());

    // The program itself kept Mesa's shader cache off while it drew.
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(home.path() / "cache", error))
        EXPECT_EQ(entry.path().filename().string().find("mesa_shader_cache"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace tabloom::childenvironmenttest
