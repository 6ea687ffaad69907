// Gateway HUD texts of any length and shape through the frame the session
// builds and the three window layouts. Beyond not crashing, one frame may
// measure only a bounded amount of text, and no text longer than a frame
// keeps: each layout measures its texts at a dozen font sizes, and a long
// word costs a text system more than its length, so an uncut text fails.
//
// Input: one byte of choices (layout, platform, state, whether the frame
// comes through the session or straight from the bytes), one byte of a
// repeat count that makes each text up to 4,081 times as long as given (at
// most 64 KiB), one of flags (guides finished, brand), two of window size,
// then the texts separated by 0x1F: text, main, mode, detail, headline and
// any rows.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/GatewayMessage.h"
#include "overlay/OverlayViewState.h"
#include "overlay/PipGuide.h"
#include "platform/Defaults.h"
#include "session/ServerHUD.h"
#include "support/CountingMeasurer.h"
#include "support/FixedAdvanceMeasurer.h"

namespace {

using namespace tabloom;

// Guides unfinished (they replace idle frames) or all finished.
struct Suites {
    std::shared_ptr<plat::Defaults> fresh;
    std::shared_ptr<plat::Defaults> finished;
};

const Suites& suites() {
    static const Suites made = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("fuzz_overlay_layouts." + std::to_string(::getpid()));
        Suites s{std::make_shared<plat::Defaults>(dir / "fresh.json"), std::make_shared<plat::Defaults>(dir / "done.json")};
        for (auto key : {PipGuide::guideDoneKey, PipGuide::majsoulBlockGuideDoneKey, PipGuide::stripGuideDoneKey,
                         PipGuide::ddzMiniGuideDoneKey})
            s.finished->set(std::string(key), true);
        return s;
    }();
    return made;
}

std::vector<std::string> fields(std::string_view rest, std::size_t repeat) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find('\x1f', start);
        if (end == std::string_view::npos) end = rest.size();
        std::string_view piece = rest.substr(start, end - start);
        // Far beyond what a frame keeps, yet cheap enough to run often.
        constexpr std::size_t longest = 64 * 1024;
        std::string text;
        for (std::size_t i = 0; i < repeat && text.size() < longest; ++i) text += piece;
        out.push_back(std::move(text));
        start = end + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    static const char* const platforms[] = {"wpk", "hh", "majsoul", "jj", "aa", "ypk", "ypk", "wpk"};
    static const PipLayout layouts[] = {PipLayout::block, PipLayout::strip, PipLayout::ddz, PipLayout::block};
    const std::uint8_t choices = data[0];
    const std::size_t repeat = 1 + static_cast<std::size_t>(data[1]) * 16;
    const Size bounds{20.0 + data[3] * 8, 6.0 + data[4] * 6};
    const PipLayout layout = layouts[choices & 3];
    const std::string platform = platforms[(choices >> 2) & 7];
    const auto& states = PipState::allCases();
    const PipState state = states[(choices >> 5) % states.size()];
    const bool throughSession = (choices >> 7) == 0;

    auto texts = fields(std::string_view(reinterpret_cast<const char*>(data) + 5, size - 5), repeat);
    texts.resize(std::max<std::size_t>(texts.size(), 5));
    const auto fill = [&texts](auto& hud) {
        hud.text = texts[0];
        hud.main = texts[1];
        hud.mode = texts[2];
        hud.detail = texts[3];
        hud.headline = texts[4];
        hud.rows.assign(texts.begin() + 5, texts.end());
    };
    HUDFrame frame;
    if (throughSession) {
        HUDEvent event;
        fill(event);
        frame = serverFrame(event, platform, state);
    } else {
        fill(frame);
        frame.state = state;
        frame.platform = platform;
    }

    static const test::FixedAdvanceMeasurer fixed;
    test::CountingMeasurer counting(fixed);
    OverlayViewState view(data[2] & 1 ? suites().finished : suites().fresh, data[2] & 2 ? "qv" : "mx", counting);
    view.setLayoutMode(layout);
    view.loadView();
    view.layoutPass(bounds);
    counting.reset();
    // What the window does with one frame: draw it, then lay it out again.
    view.current = frame;
    view.apply(view.current);
    view.layoutContent();
    view.layoutPass(bounds);
    if (!counting.withinBudget()) std::abort();
    return 0;
}
