#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tabloom::plat {

// A rectangle of a picture, in its pixels.
struct PixelRegion {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool empty() const { return width < 1 || height < 1; }
    long long area() const { return empty() ? 0 : static_cast<long long>(width) * height; }
    bool operator==(const PixelRegion&) const = default;
};

// The few boxes that cover `regions` (rectangles the X server reports as
// drawn on, say) inside a `width` x `height` picture: clipped to it, widened
// to a 16-pixel grid, boxes that overlap or touch merged, and at most
// `maxBoxes` of them. nullopt when the boxes cover more than `wholeShare` of
// the picture: the whole picture is then as cheap.
struct RegionMerge {
    static constexpr int grid = 16;
    static constexpr int maxBoxes = 8;
    static constexpr double wholeShare = 0.7;
};
std::optional<std::vector<PixelRegion>> coveringBoxes(std::span<const PixelRegion> regions, int width, int height);

// How a screen picture came from the ones of the same source before it: a
// source that brings only what changed up to date tags each picture with its
// last steps, so that a consumer holding what it made from an earlier
// picture can redo only the regions that changed since.
struct PictureChanges {
    struct Step {
        std::uint64_t picture = 0;
        // The picture before it; 0 when what was drawn since is not known.
        std::uint64_t previous = 0;
        // Where the screen was drawn on between the two grabs.
        std::vector<PixelRegion> drawn;
        // What was read for it, into memory that held an earlier picture;
        // a read may also catch drawing that is reported only with the next
        // step. Unset: read whole.
        std::optional<std::vector<PixelRegion>> read;
    };
    // Oldest first; the last is this picture's own.
    std::vector<Step> steps;

    std::uint64_t picture() const { return steps.empty() ? 0 : steps.back().picture; }
    // Where this picture may differ from picture `earlier`: nothing when it
    // is that picture; nullopt when the steps do not reach back to it or it
    // was read whole.
    std::optional<std::vector<PixelRegion>> since(std::uint64_t earlier) const;
    // Where the screen was drawn on since picture `earlier` was grabbed;
    // nullopt when the steps do not reach back to it.
    std::optional<std::vector<PixelRegion>> drawnSince(std::uint64_t earlier) const;
};

// A number for a new picture: never 0, never the same twice in the process.
std::uint64_t newPictureNumber();

}  // namespace tabloom::plat
