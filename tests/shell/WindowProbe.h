#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/ProgramPaths.h"
#include "support/AppBundle.h"
#include "support/Slurp.h"
#include "support/SpawnedProgram.h"
#include "ui/common/LineBreaks.h"

// The real program's window as its --probe writes it, and pointer and key
// events through the X server (xdotool on $DISPLAY).
namespace tabloom::test {

struct Item {
    // As read: without the joiners drawn for line breaking.
    std::string text;
    // The centre on the screen.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Item&) const = default;
};

// A probe's named items, by name.
using Items = std::map<std::string, Item>;

// The named items a probe listed.
inline Items probedItems(const std::filesystem::path& file) {
    Items items;
    std::istringstream lines(slurp(file.string()));
    std::string line;
    while (std::getline(lines, line)) {
        const auto first = line.find('\t');
        const auto second = line.rfind('\t');
        Item item;
        item.text = LineBreaks::plain(line.substr(first + 1, second - first - 1));
        std::istringstream(line.substr(second + 1)) >> item.x >> item.y >> item.width >> item.height;
        items[line.substr(0, first)] = item;
    }
    return items;
}

// The running program, asked for its window and named items by signal.
class Probe {
public:
    Probe(SpawnedProgram& app, std::filesystem::path folder) : app_(app), folder_(std::move(folder)) {}

    bool ready() { return waitFor("probe ready", std::chrono::seconds(60)); }

    Items take(const std::string& step) {
        ++count_;
        app_.signal(SIGUSR1);
        Items items;
        if (!waitFor("probe " + std::to_string(count_) + "\n", std::chrono::seconds(20))) return items;
        const auto shot = folder_ / ("probe-" + std::to_string(count_) + ".png");
        std::filesystem::rename(shot, folder_ / (step + ".png"));
        items = probedItems(shot.string() + ".items");
        std::filesystem::remove(shot.string() + ".items");
        return items;
    }

private:
    bool waitFor(const std::string& text, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (app_.output().find(text) != std::string::npos) return true;
            if (app_.wait(std::chrono::milliseconds(0))) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    SpawnedProgram& app_;
    std::filesystem::path folder_;
    int count_ = 0;
};

// The program, ready but not signed in, in the skin `brand` on `display`,
// its settings and logs in `home` and its probe on (`home`/probe).
inline std::unique_ptr<SpawnedProgram> startProbed(const std::filesystem::path& home, const std::string& display,
                                                   const std::string& brand) {
    writeAppBundle(home / "bundle", {{"TabloomEnvironmentReady", "YES"}, {"TabloomBrand", brand}});
    for (const char* folder : {"run", "probe"}) std::filesystem::create_directories(home / folder);
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    return std::make_unique<SpawnedProgram>(program, std::vector<std::string>{"--probe", (home / "probe").string()},
                                            ownHomeEnvironment(home, display), home);
}

inline int xdotool(const std::string& arguments) { return std::system(("xdotool " + arguments).c_str()); }

inline void click(const Item& item) {
    ASSERT_EQ(xdotool("mousemove --sync " + std::to_string(item.x) + " " + std::to_string(item.y) + " click 1"), 0);
}

// Until the named item is on screen (the session settles, a page loads).
inline Items takeWhen(Probe& probe, const std::string& step, const std::string& name, const std::string& text = "") {
    Items items;
    for (int attempt = 0; attempt < 40; ++attempt) {
        items = probe.take(step);
        const auto found = items.find(name);
        if (found != items.end() && (text.empty() || found->second.text == text)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return items;
}

// The named items that two probes do not place alike: moved, come or gone.
inline std::string movedBetween(const Items& before, const Items& after) {
    std::string moved;
    const auto place = [](const Items& items, const std::string& name) {
        const auto found = items.find(name);
        return found == items.end() ? std::string("-") : std::to_string(found->second.x) + "," + std::to_string(found->second.y);
    };
    std::set<std::string> names;
    for (const auto& [name, item] : before) names.insert(name);
    for (const auto& [name, item] : after) names.insert(name);
    for (const auto& name : names)
        if (place(before, name) != place(after, name))
            moved += " " + name + " " + place(before, name) + " -> " + place(after, name);
    return moved;
}

// Probes with `take` until `ready` holds for a probe that places every named
// item where the probe before it did. A page still scrolling after a wheel
// turn, laid out anew after a resize or a late reply, or just pushed moves
// its items between two probes, and a press at a place probed in motion
// lands beside its item. Every press at a probed place waits for this.
inline Items takeStill(const std::function<Items()>& take, const std::function<bool(const Items&)>& ready) {
    Items before;
    Items items;
    std::string moved;
    for (int attempt = 0; attempt < 40; ++attempt) {
        items = take();
        if (ready(items)) {
            moved = movedBetween(before, items);
            if (attempt > 0 && moved.empty()) return items;
        }
        before = items;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (!moved.empty()) ADD_FAILURE() << "the page never stood still; between the last two probes:" << moved;
    return items;
}

// Until the named item is on screen (with `text`, if given) and the page
// stands still around it: see takeStill.
inline Items takeSettled(Probe& probe, const std::string& step, const std::string& name, const std::string& text = "") {
    return takeStill([&] { return probe.take(step); },
                     [&](const Items& items) {
                         const auto found = items.find(name);
                         return found != items.end() && (text.empty() || found->second.text == text);
                     });
}

// From the home page: opens the hold'em page and presses its record button (开始).
inline void pressRecordOnHoldem(Probe& probe, SpawnedProgram& app) {
    auto items = takeSettled(probe, "home", "gameTile_holdem");
    ASSERT_TRUE(items.count("gameTile_holdem")) << app.errors();
    click(items.at("gameTile_holdem"));
    items = takeSettled(probe, "game", "gameRecord", "开始");
    ASSERT_TRUE(items.count("gameRecord")) << app.errors();
    click(items.at("gameRecord"));
}

}  // namespace tabloom::test
