#include "platform/video/ScreenRegions.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace tabloom::plat {
namespace {

PixelRegion unite(const PixelRegion& a, const PixelRegion& b) {
    const int left = std::min(a.x, b.x);
    const int top = std::min(a.y, b.y);
    return {left, top, std::max(a.x + a.width, b.x + b.width) - left, std::max(a.y + a.height, b.y + b.height) - top};
}

// Overlapping or sharing an edge.
bool touch(const PixelRegion& a, const PixelRegion& b) {
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

// More reports than this are one box around them all: merging pair by pair
// costs the square of their number.
constexpr std::size_t maxReports = 256;

}  // namespace

std::optional<std::vector<PixelRegion>> coveringBoxes(std::span<const PixelRegion> regions, int width, int height) {
    constexpr int grid = RegionMerge::grid;
    std::vector<PixelRegion> boxes;
    boxes.reserve(std::min(regions.size(), maxReports));
    for (const auto& region : regions) {
        if (region.empty()) continue;
        // In 64 bits: a report can reach past the int range once widened.
        const long long left = std::max<long long>(0, region.x) / grid * grid;
        const long long top = std::max<long long>(0, region.y) / grid * grid;
        const long long right =
            std::min<long long>(width, (static_cast<long long>(region.x) + region.width + grid - 1) / grid * grid);
        const long long bottom =
            std::min<long long>(height, (static_cast<long long>(region.y) + region.height + grid - 1) / grid * grid);
        if (right <= left || bottom <= top) continue;
        const PixelRegion box{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                              static_cast<int>(bottom - top)};
        if (boxes.size() == maxReports) {
            for (std::size_t i = 1; i < boxes.size(); ++i) boxes[0] = unite(boxes[0], boxes[i]);
            boxes.resize(1);
        }
        boxes.push_back(box);
    }
    // Boxes that touch become one until none do; then the pair that adds
    // the least area is merged until few enough are left.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < boxes.size() && !merged; ++i) {
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                if (touch(boxes[i], boxes[j])) {
                    boxes[i] = unite(boxes[i], boxes[j]);
                    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                    break;
                }
            }
        }
        if (!merged && boxes.size() > static_cast<std::size_t>(RegionMerge::maxBoxes)) {
            std::size_t bestI = 0;
            std::size_t bestJ = 1;
            long long bestGrowth = std::numeric_limits<long long>::max();
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                    const long long growth = unite(boxes[i], boxes[j]).area() - boxes[i].area() - boxes[j].area();
                    if (growth < bestGrowth) {
                        bestGrowth = growth;
                        bestI = i;
                        bestJ = j;
                    }
                }
            }
            boxes[bestI] = unite(boxes[bestI], boxes[bestJ]);
            boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(bestJ));
            merged = true;
        }
    }
    long long covered = 0;
    for (const auto& box : boxes) covered += box.area();
    if (static_cast<double>(covered) > RegionMerge::wholeShare * static_cast<double>(width) * height) return std::nullopt;
    return boxes;
}

std::optional<std::vector<PixelRegion>> PictureChanges::drawnSince(std::uint64_t earlier) const {
    std::vector<PixelRegion> regions;
    if (earlier == 0) return std::nullopt;
    if (picture() == earlier) return regions;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (step->previous == 0) return std::nullopt;
        regions.insert(regions.end(), step->drawn.begin(), step->drawn.end());
        if (step->previous == earlier) return regions;
    }
    return std::nullopt;
}

// A picture holds what its grab found where it was read, which may be
// drawing reported only with the next step; elsewhere it holds what the
// screen showed when its report was taken. Two pictures differ where the
// screen was drawn on between their reports, and where the later one's
// read found newer drawing.
std::optional<std::vector<PixelRegion>> PictureChanges::since(std::uint64_t earlier) const {
    if (steps.empty() || earlier == 0) return std::nullopt;
    if (picture() == earlier) return std::vector<PixelRegion>{};
    const auto& read = steps.back().read;
    if (!read) return std::nullopt;
    auto regions = drawnSince(earlier);
    if (!regions) return std::nullopt;
    regions->insert(regions->end(), read->begin(), read->end());
    return regions;
}

std::uint64_t newPictureNumber() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

}  // namespace tabloom::plat
