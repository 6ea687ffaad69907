#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "support/Slurp.h"
#include "support/SpawnedProgram.h"
#include "ui/common/LineBreaks.h"

// The real program's window as its --probe writes it, and pointer and key
// events through the X server (xdotool on $DISPLAY).
namespace tabloom::test {

struct Item {
    // As read: without the joiners drawn for line breaking.
    std::string text;
    int x = 0;
    int y = 0;
    bool operator==(const Item&) const = default;
};

// The named items a probe listed, by name.
inline std::map<std::string, Item> probedItems(const std::filesystem::path& file) {
    std::map<std::string, Item> items;
    std::istringstream lines(slurp(file.string()));
    std::string line;
    while (std::getline(lines, line)) {
        const auto first = line.find('\t');
        const auto second = line.rfind('\t');
        Item item;
        item.text = LineBreaks::plain(line.substr(first + 1, second - first - 1));
        std::istringstream(line.substr(second + 1)) >> item.x >> item.y;
        items[line.substr(0, first)] = item;
    }
    return items;
}

// The running program, asked for its window and named items by signal.
class Probe {
public:
    Probe(SpawnedProgram& app, std::filesystem::path folder) : app_(app), folder_(std::move(folder)) {}

    bool ready() { return waitFor("probe ready", std::chrono::seconds(60)); }

    std::map<std::string, Item> take(const std::string& step) {
        ++count_;
        app_.signal(SIGUSR1);
        std::map<std::string, Item> items;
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

inline int xdotool(const std::string& arguments) { return std::system(("xdotool " + arguments).c_str()); }

inline void click(const Item& item) {
    ASSERT_EQ(xdotool("mousemove --sync " + std::to_string(item.x) + " " + std::to_string(item.y) + " click 1"), 0);
}

// Until the named item is on screen (the session settles, a page loads).
inline std::map<std::string, Item> takeWhen(Probe& probe, const std::string& step, const std::string& name,
                                            const std::string& text = "") {
    std::map<std::string, Item> items;
    for (int attempt = 0; attempt < 40; ++attempt) {
        items = probe.take(step);
        const auto found = items.find(name);
        if (found != items.end() && (text.empty() || found->second.text == text)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return items;
}

// Until the named item is on screen and stays where it was in the take
// before: a lobby relaid out by a late platform list moves its tiles, and a
// click on the old place opens nothing.
inline std::map<std::string, Item> takeSettled(Probe& probe, const std::string& step, const std::string& name) {
    std::map<std::string, Item> items;
    std::string before;
    for (int attempt = 0; attempt < 40; ++attempt) {
        items = probe.take(step);
        const auto found = items.find(name);
        const std::string place =
            found == items.end() ? "" : std::to_string(found->second.x) + "," + std::to_string(found->second.y);
        if (!place.empty() && place == before) break;
        before = place;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return items;
}

}  // namespace tabloom::test
