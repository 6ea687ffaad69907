/*
 * Tests FlowArrangement, which lays items into rows no wider than a proposed width, with a fixed
 * spacing between items and between rows. Items are measured through a callback that takes an
 * index and an optional width. The Measured helper logs every call, so tests can check when an
 * item is measured again. arrange returns rows with their indices, widths and sizes; sizeThatFits
 * returns the overall size; place returns positions from an origin.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/common/FlowArrangement.h"

namespace tabloom {
namespace {

// An item of a given ideal size; offered a narrower width it wraps like text
// of that area onto more lines of its height (or keeps a fixed width).
struct Item {
    double width;
    double height;
    bool wraps = true;
};

struct Measured {
    std::vector<Item> items;
    // The log is mutable so the const flow() can record calls made from its callback.
    mutable std::vector<std::pair<std::size_t, std::optional<double>>> calls;

    FlowArrangement flow(double spacing) const {
        return FlowArrangement(spacing, items.size(), [this](std::size_t i, std::optional<double> width) {
            calls.emplace_back(i, width);
            const Item& item = items[i];
            // Without a width, or for a fixed item, the ideal size is returned. Otherwise the
            // offered width is taken and the height grows by line count: 150 offered 100 gives
            // ceil(1.5) = 2 lines, so height 40.
            if (!width || !item.wraps) return FlowSize{item.width, item.height};
            return FlowSize{*width, item.height * std::ceil(item.width / *width)};
        });
    }
};

using Rows = std::vector<std::vector<std::size_t>>;

Rows indices(const std::vector<FlowRow>& rows) {
    Rows out;
    for (const auto& row : rows) out.push_back(row.indices);
    return out;
}

TEST(FlowArrangementTest, RowsBreakOnlyWhenTheNextItemIsStrictlyTooWide) {
    struct Case {
        const char* name;
        std::vector<Item> items;
        double width;
        Rows rows;
        std::vector<double> rowWidths;
        FlowSize size;
    };
    // Spacing is 8 throughout. Two 40s take 88, and a third would need 88 + 8 + 40 = 136 > 100, so
    // it wraps. Rows of 20 stack to 20 + 8 + 20 = 48. The 150 item is measured again at 100 and
    // becomes 40 tall. The fixed 150 keeps its row width, but the overall width stays the proposed
    // 100.
    const Case cases[] = {
        {"three 40s in 100: the third needs 136", {{40, 20}, {40, 20}, {40, 20}}, 100, {{0, 1}, {2}}, {88, 40}, {100, 48}},
        {"exactly filling the width stays", {{40, 20}, {40, 20}}, 88, {{0, 1}}, {88}, {88, 20}},
        {"one point short wraps", {{40, 20}, {40, 20}}, 87.5, {{0}, {1}}, {40, 40}, {87.5, 48}},
        {"an over-wide item wraps and sits alone", {{40, 20}, {150, 20}, {30, 20}}, 100, {{0}, {1}, {2}}, {40, 100, 30},
         {100, 20 + 8 + 40 + 8 + 20}},
        {"a fixed over-wide first item keeps its width", {{150, 20, false}, {30, 20}}, 100, {{0}, {1}}, {150, 30},
         {100, 48}},
        {"the tallest item sets the row height", {{40, 30}, {40, 20}}, 100, {{0, 1}}, {88}, {100, 30}},
        {"no items", {}, 300, {}, {}, {300, 0}},
    };
    for (const Case& c : cases) {
        Measured measured{c.items, {}};
        const auto rows = measured.flow(8).arrange(c.width);
        EXPECT_EQ(indices(rows), c.rows) << c.name;
        std::vector<double> widths;
        for (const auto& row : rows) widths.push_back(row.width);
        EXPECT_EQ(widths, c.rowWidths) << c.name;
        // A new flow is built for sizeThatFits, so it measures again rather than reusing arrange's
        // rows.
        EXPECT_EQ(measured.flow(8).sizeThatFits(c.width), c.size) << c.name;
    }
}

TEST(FlowArrangementTest, AnItemIsMeasuredAgainOnlyWhenItsIdealWidthIsStrictlyGreater) {
    // 100 fits 100 exactly, so it is measured once with no width. 101 exceeds 100 and is measured
    // again at 100. 60 cannot follow on a row, since 100 + 8 + 60 > 100, so there are three rows.
    Measured measured{{{100, 20}, {101, 20}, {60, 20}}, {}};
    const auto rows = measured.flow(8).arrange(100);
    using Calls = std::vector<std::pair<std::size_t, std::optional<double>>>;
    EXPECT_EQ(measured.calls, (Calls{{0, std::nullopt}, {1, std::nullopt}, {1, 100.0}, {2, std::nullopt}}));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].sizes[0], (FlowSize{100, 40})) << "the wrapped text takes its new height";
}

TEST(FlowArrangementTest, WithoutAProposedWidthEverythingFormsOneRow) {
    Measured measured{{{40, 20}, {300, 10}, {60, 30}}, {}};
    // With no width everything sits on one row: 40 + 8 + 300 + 8 + 60 = 416 wide, and 30 tall from
    // the tallest item.
    EXPECT_EQ(measured.flow(8).sizeThatFits(std::nullopt), (FlowSize{40 + 8 + 300 + 8 + 60, 30}));
    EXPECT_EQ(Measured{}.flow(8).sizeThatFits(std::nullopt), (FlowSize{0, 0}));
    const double infinite = std::numeric_limits<double>::infinity();
    EXPECT_EQ(measured.flow(8).sizeThatFits(infinite).width, infinite) << "a proposed width is the width";
}

TEST(FlowArrangementTest, PlacementStartsAtTheLeadingEdgeAndCentresItemsInTheirRow) {
    Measured measured{{{40, 30}, {40, 20}, {40, 10}}, {}};
    // The first two items fit in 88 ≤ 100. Item 1 sits at x = 5 + 40 + 8 = 53 and is centred in
    // the row of height 30: y = 7 + (30 − 20) / 2 = 12. The third wraps to y = 7 + 30 + 8 = 45.
    const auto placed = measured.flow(8).place(5, 7, 100);
    const std::vector<FlowPlacement> expected{
        {0, 5, 7, {40, 30}},
        {1, 53, 12, {40, 20}},
        {2, 5, 7 + 30 + 8, {40, 10}},
    };
    EXPECT_EQ(placed, expected);
    EXPECT_TRUE(Measured{}.flow(8).place(0, 0, 300).empty());
    // Bounds wider than the rows: items still start at the leading edge.
    EXPECT_EQ(measured.flow(8).place(0, 0, 1000)[2].x, 96);
}

}  // namespace
}  // namespace tabloom
