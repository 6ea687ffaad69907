#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace tabloom {

struct FlowSize {
    double width = 0;
    double height = 0;
    bool operator==(const FlowSize&) const = default;
};

// One row of a flow: its items left to right with their measured sizes.
struct FlowRow {
    std::vector<std::size_t> indices;
    std::vector<FlowSize> sizes;
    // The items' widths plus the spacing between neighbours.
    double width = 0;
    // The tallest item's height.
    double height = 0;
};

struct FlowPlacement {
    std::size_t index = 0;
    double x = 0;
    double y = 0;
    FlowSize size;
    bool operator==(const FlowPlacement&) const = default;
};

// Wraps items into left-aligned rows like words on a page, each item centred
// vertically in its row; `spacing` is the gap both between items and between
// rows. Nothing is kept between calls: every call measures afresh.
class FlowArrangement {
public:
    // The size of item `index`: its ideal size without a width, else its size
    // when offered that width.
    using Measure = std::function<FlowSize(std::size_t index, std::optional<double> width)>;

    FlowArrangement(double spacing, std::size_t count, Measure measure)
        : spacing_(spacing), count_(count), measure_(std::move(measure)) {}

    // The rows for width `width`; only rows that hold an item.
    std::vector<FlowRow> arrange(double width) const;
    // The size the flow needs; without a proposed width every item goes into one row.
    FlowSize sizeThatFits(std::optional<double> proposedWidth) const;
    // Where each item goes in bounds starting at (x, y) and `width` wide.
    std::vector<FlowPlacement> place(double x, double y, double width) const;

private:
    double spacing_;
    std::size_t count_;
    Measure measure_;
};

}  // namespace tabloom
