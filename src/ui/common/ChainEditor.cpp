/*
 * Holds the chain as optional nodes while a sheet edits it. Floors, completion and text come from
 * SquidManualSettings. setCount, choose and reset are the only edits, and each ignores input
 * outside its range.
 */
#include "ui/common/ChainEditor.h"

#include "core/SquidManualSettings.h"

namespace tabloom {

// Initial multipliers become set nodes as given; neither their count nor their range is checked
// here.
ChainEditor::ChainEditor(const std::vector<int>& initial, Punctuation punctuation)
    : values_(initial.begin(), initial.end()), punctuation_(std::move(punctuation)) {}

int ChainEditor::floor(std::size_t index) const { return SquidManualSettings::nodeFloor(values_, index); }

bool ChainEditor::invalid(std::size_t index) const {
    // An unset node or an index past the end is never invalid.
    return index < values_.size() && values_[index] && *values_[index] < floor(index);
}

std::string ChainEditor::hint(std::size_t index) const {
    if (!invalid(index)) return "";
    // With no set node before it, the hint cannot name one.
    if (index == 0 || !values_[index - 1]) return "要比前面的节点大";
    // The 1-based number of the node before: for index 2 it is "2", the second node.
    const std::string before = std::to_string(index);
    // A predecessor that is itself invalid is named without its value.
    if (invalid(index - 1)) return "要比第 " + before + " 个节点大";
    return "要比第 " + before + " 个节点" + punctuation_.openParen + "×" + std::to_string(*values_[index - 1]) +
           punctuation_.closeParen + "大" + punctuation_.comma + "请重选";
}

std::optional<std::vector<int>> ChainEditor::complete() const {
    return SquidManualSettings::completeMultipliers(values_);
}

std::string ChainEditor::text() const { return SquidManualSettings::chainText(values_); }

void ChainEditor::setCount(int count) {
    if (count < 1 || count > maxNodes) return;
    // Growing adds unset nodes at the end; shrinking drops the last ones.
    values_.resize(static_cast<std::size_t>(count));
}

void ChainEditor::choose(std::size_t index, int option) {
    if (index >= values_.size() || option < lowestOption || option > highestOption) return;
    // A disabled option cannot be tapped.
    if (!optionEnabled(index, option)) return;
    values_[index] = option;
}

void ChainEditor::reset() {
    const auto& defaults = SquidManualSettings::defaults.multipliers;
    // The node count follows the defaults' length.
    values_.assign(defaults.begin(), defaults.end());
}

}  // namespace tabloom
