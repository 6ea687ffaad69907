/*
 * Wraps a run of measured items into rows, like words on a page. arrange() asks the measure
 * callback for each item's ideal size, and asks again with the row width when the item is wider
 * than that. It starts a new row when the item plus the spacing would overflow the current one.
 * sizeThatFits() and place() each call arrange() again, so every call measures every item anew.
 */
#include "ui/common/FlowArrangement.h"

#include <algorithm>
#include <limits>

namespace tabloom {

std::vector<FlowRow> FlowArrangement::arrange(double width) const {
    std::vector<FlowRow> rows(1);
    for (std::size_t i = 0; i < count_; ++i) {
        FlowSize size = measure_(i, std::nullopt);
        // Strictly wider only; the second answer stands even when still too wide.
        if (width < size.width) size = measure_(i, width);
        // A row's first item never wraps, so an over-wide item sits alone.
        if (!rows.back().indices.empty() && width < size.width + (spacing_ + rows.back().width)) rows.emplace_back();
        FlowRow& row = rows.back();
        row.width = row.indices.empty() ? size.width : size.width + (spacing_ + row.width);
        row.height = std::max(row.height, size.height);
        row.indices.push_back(i);
        row.sizes.push_back(size);
    }
    std::erase_if(rows, [](const FlowRow& row) { return row.indices.empty(); });
    return rows;
}

FlowSize FlowArrangement::sizeThatFits(std::optional<double> proposedWidth) const {
    const auto rows = arrange(proposedWidth.value_or(std::numeric_limits<double>::infinity()));
    FlowSize size;
    for (const FlowRow& row : rows) {
        size.width = std::max(size.width, row.width);
        size.height += row.height;
    }
    // Spacing goes only between rows, so n rows add n − 1 gaps.
    if (!rows.empty()) size.height += spacing_ * static_cast<double>(rows.size() - 1);
    // A proposed width is reported as it is, even when the widest row is narrower or an over-wide
    // item is wider.
    if (proposedWidth) size.width = *proposedWidth;
    return size;
}

std::vector<FlowPlacement> FlowArrangement::place(double x, double y, double width) const {
    std::vector<FlowPlacement> placements;
    double top = y;
    for (const FlowRow& row : arrange(width)) {
        double left = x;
        for (std::size_t k = 0; k < row.indices.size(); ++k) {
            const FlowSize size = row.sizes[k];
            // An item 20 high in a row 30 high sits 5 below the row's top.
            placements.push_back({row.indices[k], left, top + (row.height - size.height) * 0.5, size});
            left += spacing_ + size.width;
        }
        top += spacing_ + row.height;
    }
    return placements;
}

}  // namespace tabloom
