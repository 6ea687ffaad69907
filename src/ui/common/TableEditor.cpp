/*
 * Edits a working copy of the multiplier table row by row. Counts stay within 2 to 15, multipliers
 * within 1 to 999, and at most eight rows are kept. Validity and the table's text come from
 * AaSquidSettings.
 */
#include "ui/common/TableEditor.h"

#include <algorithm>

#include "core/AaSquidSettings.h"
#include "ui/common/LineBreaks.h"

namespace tabloom {
namespace {

void step(std::vector<int>& row, std::size_t column, int delta, int lowest, int highest) {
    // A row too short for the column is left as it is rather than indexed past its end.
    if (row.size() <= column) return;
    // Example: a count of 14 stepped by +3 clamps to 15, and a multiplier of 1 stepped by -1 stays
    // 1.
    row[column] = std::clamp(row[column] + delta, lowest, highest);
}

}  // namespace

TableEditor::TableEditor(Table initial, Punctuation punctuation)
    : rows_(std::move(initial)), punctuation_(std::move(punctuation)) {}

bool TableEditor::valid() const { return AaSquidSettings::tableValid(rows_); }

std::string TableEditor::status() const {
    if (valid()) return "当前设置 " + LineBreaks::brokenAtBlanks(AaSquidSettings::tableText(rows_));
    return "还不能保存" + punctuation_.colon + "持有条数要从小到大" + punctuation_.comma + "倍率不能变小";
}

void TableEditor::add() {
    if (!canAdd()) return;
    // An empty table continues from [1, 1].
    const std::vector<int> last = rows_.empty() || rows_.back().size() < 2 ? std::vector<int>{1, 1} : rows_.back();
    // A last row of [3, 10] adds [4, 10]. [15, 20] adds [15, 20] again, since the count is capped.
    // An empty table gets [2, 1].
    rows_.push_back({std::min(last[0] + 1, highestCount), last[1]});
}

void TableEditor::remove(std::size_t index) {
    // canDelete keeps at least one row in a table that has one.
    if (!canDelete() || index >= rows_.size()) return;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TableEditor::stepCount(std::size_t index, int delta) {
    if (index < rows_.size()) step(rows_[index], 0, delta, lowestCount, highestCount);
}

void TableEditor::stepMultiplier(std::size_t index, int delta) {
    if (index < rows_.size()) step(rows_[index], 1, delta, lowestMultiplier, highestMultiplier);
}

}  // namespace tabloom
