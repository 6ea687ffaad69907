// Gateway HUD texts of any length and shape through the frame the session
// builds and the three window layouts. Beyond not crashing, one frame may
// measure only a bounded amount of text, and no text longer than a frame
// keeps: each layout measures its texts at a dozen font sizes, and a long
// word costs a text system more than its length, so an uncut text fails.
//
// Input: one byte of choices (layout, platform, state, whether the frame
// comes through the session or straight from the bytes), one byte of a
// repeat count that makes each text up to 4,081 times as long as given (at
// most 16 KiB, beyond what a cut reads), one of flags (guides finished,
// brand), two of window size, then the texts separated by 0x1F: text, main,
// mode, detail, headline and rows (one more than a frame keeps; the rest is
// ignored). The seeds in fuzz/corpus hold long texts, so that the cuts and
// the smallest font sizes are reached from the start.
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

#include <utf8proc.h>

#include "core/TextUnits.h"
#include "link/GatewayMessage.h"
#include "link/ShownText.h"
#include "overlay/OverlayViewState.h"
#include "overlay/PipGuide.h"
#include "platform/files/Defaults.h"
#include "session/ServerHUD.h"
#include "support/CountingMeasurer.h"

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

// The fixed-advance measurer's round numbers (a wide character one em, a
// zero-width one nothing, others half an em, lines 1.25 em high) in one pass
// without glyph lists, wrapping at any character: the layouts are run many
// times a second. It keeps the same account as CountingMeasurer, counting
// characters only where the bytes could pass the limit.
class QuickMeasurer final : public TextMeasurer {
public:
    bool withinBudget() const {
        return bytes_ <= test::CountingMeasurer::frameBudgetBytes &&
               longest_ <= test::CountingMeasurer::longestTextCharacters;
    }
    void reset() { bytes_ = longest_ = 0; }

    double lineWidth(std::string_view text, const Font& font) const override {
        return boundingBox(text, font, unbounded).width;
    }
    Size boundingBox(std::string_view text, const Font& font, double maxWidth) const override {
        count(text);
        Box box{maxWidth};
        box.add(text, font.size);
        return box.finish();
    }
    double lineHeight(const Font& font) const override { return 1.25 * font.size; }
    Size size(const StyledText& text) const override { return boundingBox(text, unbounded); }
    Size boundingBox(const StyledText& text, double maxWidth) const override {
        count(text.string());
        Box box{maxWidth};
        for (const TextRun& run : text.runs()) box.add(run.text, run.font.size);
        return box.finish();
    }

private:
    struct Box {
        double maxWidth;
        Size box{};
        double width = 0, height = 0;
        bool any = false;

        void add(std::string_view text, double size) {
            std::size_t offset = 0;
            while (offset < text.size()) {
                utf8proc_int32_t c = -1;
                auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset),
                                               static_cast<utf8proc_ssize_t>(text.size() - offset), &c);
                offset += static_cast<std::size_t>(std::max<utf8proc_ssize_t>(length, 1));
                any = true;
                height = std::max(height, 1.25 * size);
                if (c == '\n' || c == 0x2028) {
                    endLine();
                    continue;
                }
                const int columns = c < 0 ? 1 : utf8proc_charwidth(c);
                const double advance = columns >= 2 ? size : columns == 0 ? 0 : size / 2;
                if (width > 0 && width + advance > maxWidth) endLine();
                width += advance;
                height = std::max(height, 1.25 * size);
            }
        }
        void endLine() {
            box.width = std::max(box.width, width);
            box.height += height;
            width = height = 0;
        }
        Size finish() {
            if (!any) return {0, 0};
            endLine();
            return box;
        }
    };

    void count(std::string_view text) const {
        bytes_ += text.size();
        const std::size_t limit = test::CountingMeasurer::longestTextCharacters;
        if (text.size() > limit) longest_ = std::max(longest_, TextUnits::characterCount(text));
    }

    mutable std::size_t bytes_ = 0;
    mutable std::size_t longest_ = 0;
};

std::vector<std::string> fields(std::string_view rest, std::size_t repeat) {
    // Text, main, mode, detail, headline, then one row more than a frame keeps.
    constexpr std::size_t used = 5 + ShownText::rowLimit + 1;
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= rest.size() && out.size() < used) {
        std::size_t end = rest.find('\x1f', start);
        if (end == std::string_view::npos) end = rest.size();
        std::string_view piece = rest.substr(start, end - start);
        // Far beyond what a frame keeps, yet cheap enough to run often.
        constexpr std::size_t longest = 16 * 1024;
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
    const PipLayout layout = layouts[choices & 3];
    // From below the least size up to the largest the window takes (four
    // times the preferred one): each layout tries font sizes in half-point
    // steps, more of them the larger the window.
    const Size most = layout.preferredContentSize();
    const Size bounds{20.0 + data[3] * (4 * most.width) / 255, 6.0 + data[4] * (4 * most.height) / 255};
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

    QuickMeasurer counting;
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
