#include "platform/video/ScreenRegions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tabloom::plat {
namespace {

using RegionBoxes = std::vector<PixelRegion>;

bool insideBox(const PixelRegion& inner, const PixelRegion& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// Reports of what was drawn, inside a 640x480 picture: a few boxes on the
// 16-pixel grid that cover every report's part inside the picture, or none
// when they would cover most of it.
TEST(ScreenRegions, CoveringBoxesHoldEveryReportInAFewBoxesOrTheWholePicture) {
    std::vector<PixelRegion> scattered;
    for (int i = 0; i < 40; ++i) scattered.push_back({(i % 8) * 80 + 3, (i / 8) * 96 + 5, 2, 2});
    std::vector<PixelRegion> glyphs;  // a line of text drawn glyph by glyph
    for (int i = 0; i < 300; ++i) glyphs.push_back({20 + (i % 100) * 6, 200 + (i / 100) * 12, 5, 9});
    const struct {
        const char* name;
        std::vector<PixelRegion> reports;
        std::optional<RegionBoxes> expected;  // nullopt: checked by its properties only
        bool whole;
    } cases[] = {
        {"nothing", {}, RegionBoxes{}, false},
        {"a small mark", {{5, 5, 3, 3}}, RegionBoxes{{0, 0, 16, 16}}, false},
        {"across the top left", {{-10, -10, 30, 30}}, RegionBoxes{{0, 0, 32, 32}}, false},
        {"across the bottom right", {{630, 470, 20, 20}}, RegionBoxes{{624, 464, 16, 16}}, false},
        {"outside", {{700, 500, 10, 10}, {-50, 0, 50, 10}}, RegionBoxes{}, false},
        {"empty reports", {{10, 10, 0, 5}, {10, 10, 5, -1}}, RegionBoxes{}, false},
        {"neighbours on the grid become one", {{0, 0, 10, 10}, {20, 0, 10, 10}}, RegionBoxes{{0, 0, 32, 16}}, false},
        {"far apart stay apart", {{0, 0, 10, 10}, {600, 400, 10, 10}}, RegionBoxes{{0, 0, 16, 16}, {592, 400, 32, 16}}, false},
        {"a picture moved: where it was and where it is", {{100, 100, 400, 300}, {107, 105, 400, 300}},
         RegionBoxes{{96, 96, 416, 320}}, false},
        {"forty marks apart", scattered, std::nullopt, false},
        {"three hundred glyphs", glyphs, std::nullopt, false},
        {"most of the picture", {{0, 0, 640, 400}}, std::nullopt, true},
        {"large parts together", {{0, 0, 320, 480}, {330, 0, 310, 300}}, std::nullopt, true},
        {"reaching past the int range", {{2147483000, 2147483000, 2000, 2000}, {-2147483000, 0, 2147483010, 10}},
         RegionBoxes{{0, 0, 16, 16}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto boxes = coveringBoxes(c.reports, 640, 480);
        if (c.whole) {
            EXPECT_FALSE(boxes);
            continue;
        }
        ASSERT_TRUE(boxes);
        if (c.expected) {
            EXPECT_EQ(*boxes, *c.expected);
        }
        EXPECT_LE(boxes->size(), static_cast<std::size_t>(RegionMerge::maxBoxes));
        for (const auto& box : *boxes) {
            EXPECT_TRUE(insideBox(box, {0, 0, 640, 480}));
            EXPECT_EQ(box.x % RegionMerge::grid, 0);
            EXPECT_EQ(box.y % RegionMerge::grid, 0);
        }
        for (const auto& report : c.reports) {
            const int left = std::max(report.x, 0);
            const int top = std::max(report.y, 0);
            const long long right = std::min(static_cast<long long>(report.x) + report.width, 640LL);
            const long long bottom = std::min(static_cast<long long>(report.y) + report.height, 480LL);
            if (right <= left || bottom <= top) continue;
            const PixelRegion part{left, top, static_cast<int>(right - left), static_cast<int>(bottom - top)};
            bool covered = false;
            for (const auto& box : *boxes) covered = covered || insideBox(part, box);
            EXPECT_TRUE(covered) << part.x << "," << part.y << " " << part.width << "x" << part.height;
        }
    }
}

// A picture's steps tell where it may differ from each picture they reach
// back to: where the screen was drawn on since, and what its own read found
// (which may be drawing reported only with the next step); not past a step
// whose drawing is not known, nor past the oldest step kept, nor at all for
// a picture read whole. The source brings older memory up to date with
// what was drawn alone.
TEST(ScreenRegions, StepsTellWhereAPictureChangedSinceAnEarlierOne) {
    const PixelRegion a{0, 0, 16, 16};
    const PixelRegion b{32, 32, 16, 16};
    const PixelRegion e{64, 0, 16, 16};
    const PictureChanges changes{{{5, 0, {}, std::nullopt}, {7, 5, {a}, RegionBoxes{a}}, {9, 7, {b}, RegionBoxes{b, e}}}};
    const PictureChanges kept{{{7, 5, {a}, RegionBoxes{a}}, {9, 7, {b}, RegionBoxes{b}}}};
    const PictureChanges readWhole{{{5, 0, {}, std::nullopt}, {7, 5, {a}, RegionBoxes{a}}, {9, 7, {b}, std::nullopt}}};
    const struct {
        const char* name;
        const PictureChanges& changes;
        std::uint64_t earlier;
        std::optional<RegionBoxes> since;
        std::optional<RegionBoxes> drawn;
    } cases[] = {
        {"the picture itself", changes, 9, RegionBoxes{}, RegionBoxes{}},
        {"the one before", changes, 7, RegionBoxes{b, b, e}, RegionBoxes{b}},
        {"two before", changes, 5, RegionBoxes{b, a, b, e}, RegionBoxes{b, a}},
        {"before drawing was known", changes, 3, std::nullopt, std::nullopt},
        {"another source's picture", changes, 8, std::nullopt, std::nullopt},
        {"no picture", changes, 0, std::nullopt, std::nullopt},
        {"past the oldest step kept", kept, 4, std::nullopt, std::nullopt},
        {"the oldest step's own start", kept, 5, RegionBoxes{b, a, b}, RegionBoxes{b, a}},
        {"read whole", readWhole, 7, std::nullopt, RegionBoxes{b}},
        {"read whole, from further back", readWhole, 5, std::nullopt, RegionBoxes{b, a}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.changes.since(c.earlier), c.since);
        EXPECT_EQ(c.changes.drawnSince(c.earlier), c.drawn);
    }
    EXPECT_EQ(changes.picture(), 9u);
    EXPECT_EQ(PictureChanges{}.since(9), std::nullopt);
    EXPECT_NE(newPictureNumber(), newPictureNumber());
    EXPECT_NE(newPictureNumber(), 0u);
}

}  // namespace
}  // namespace tabloom::plat
