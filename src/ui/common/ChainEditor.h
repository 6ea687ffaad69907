#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/common/Punctuation.h"

namespace tabloom {

// The working copy of a Squid multiplier chain while a sheet edits it: one
// to four nodes, each a multiplier from 2 to 8 or not chosen yet, each
// larger than the one before. Nothing leaves it until the sheet saves.
class ChainEditor {
public:
    static constexpr int maxNodes = 4;
    static constexpr int lowestOption = 2;
    static constexpr int highestOption = 8;

    ChainEditor(const std::vector<int>& initial, Punctuation punctuation);

    const std::vector<std::optional<int>>& values() const { return values_; }
    int count() const { return static_cast<int>(values_.size()); }

    // The smallest multiplier node `index` may take; may exceed 8.
    int floor(std::size_t index) const;
    bool invalid(std::size_t index) const;
    // Why node `index` is invalid, judged by the node before it; empty when it is not.
    std::string hint(std::size_t index) const;
    bool optionEnabled(std::size_t index, int option) const { return option >= floor(index); }
    // The chain when every node is set and it is valid.
    std::optional<std::vector<int>> complete() const;
    // Every node, unset ones as "×?", joined by " → ".
    std::string text() const;

    void setCount(int count);
    void choose(std::size_t index, int option);
    void reset();

private:
    std::vector<std::optional<int>> values_;
    Punctuation punctuation_;
};

}  // namespace tabloom
