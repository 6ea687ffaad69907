#pragma once

#include <string>
#include <vector>

#include "ui/common/Punctuation.h"

namespace tabloom {

// The working copy of the "aa" multiplier table while a sheet edits it:
// rows of [hold count, multiplier]. Nothing leaves it until the sheet
// saves or clears.
class TableEditor {
public:
    using Table = std::vector<std::vector<int>>;
    static constexpr std::size_t maxRows = 8;
    static constexpr int lowestCount = 2;
    static constexpr int highestCount = 15;
    static constexpr int lowestMultiplier = 1;
    static constexpr int highestMultiplier = 999;

    TableEditor(Table initial, Punctuation punctuation);

    const Table& rows() const { return rows_; }
    bool valid() const;
    bool canAdd() const { return rows_.size() < maxRows; }
    bool canDelete() const { return rows_.size() >= 2; }
    // "当前设置 " and the table, or why it cannot be saved yet.
    std::string status() const;

    void add();
    void remove(std::size_t index);
    // One step of a row's count or multiplier, kept within its range.
    void stepCount(std::size_t index, int delta);
    void stepMultiplier(std::size_t index, int delta);

private:
    Table rows_;
    Punctuation punctuation_;
};

}  // namespace tabloom
