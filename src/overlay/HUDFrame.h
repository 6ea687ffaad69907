#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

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

    bool operator==(const HUDFrame&) const = default;
};

}  // namespace tabloom
