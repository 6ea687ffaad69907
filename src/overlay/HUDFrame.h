#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "overlay/Color.h"
#include "overlay/PipState.h"

namespace tabloom {

// One frame of overlay content, handed from the session model to the window.
struct HUDFrame {
    // Where a frame came from. Each case is a struct named after it.
    struct Source {
        // A gateway HUD message of generation `gen`.
        struct server {
            std::int64_t gen = 0;
            bool operator==(const server&) const = default;
        };
        // Made on the device: status texts, guides, the waiting frame.
        struct local {
            bool operator==(const local&) const = default;
        };

        using Case = std::variant<server, local>;
        Case value = local{};

        bool operator==(const Source&) const = default;
    };

    std::string text;
    PipState state = PipState::idle;
    std::string detail;
    // Used as the main line only while `mode` is not empty.
    std::string main;
    std::string mode;
    // Carried and compared, never drawn.
    std::string hand;
    std::string board;
    // Milliseconds since 1970.
    double atMs = 0;
    Source source;
    std::string platform;
    std::string headline;
    std::vector<std::string> rows;

    // Made here, saying why something ended (a capture, a connection): its
    // detail is the reason, which every layout shows whole.
    bool saysWhyItEnded() const {
        return state == PipState::out && !detail.empty() && std::holds_alternative<Source::local>(source.value);
    }

    // `main` while a mode is set and `main` is not empty, else `text`.
    std::string mainLine() const;

    // The frame with each text cut to what a screen shows (ShownText), and
    // at most three rows: the layouts measure each text at several sizes.
    HUDFrame shown() const;

    // The leading action word in Chinese ("Raise 40" gives "加注 40"); any
    // other text comes back unchanged.
    static std::string localizedAdvice(std::string_view text, std::string_view platform);
    // The advice pill's colour for the leading action word, leading blanks
    // skipped; none for any other word.
    static std::optional<Color> adviceButtonColor(std::string_view text, std::string_view platform);

    bool operator==(const HUDFrame&) const = default;
};

}  // namespace tabloom
