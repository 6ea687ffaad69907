#pragma once

#include <string>
#include <variant>
#include <vector>

#include "ui/common/LineBreaks.h"
#include "ui/common/PageModel.h"

// Typed reads of a page snapshot's values; a wrong type or a missing key throws, failing the test.
namespace tabloom::test {

using Strings = std::vector<std::string>;

inline std::string text(const ViewState& state, const std::string& key) { return std::get<std::string>(state.at(key)); }
// A text as read: without the joiners added for drawing.
inline std::string readText(const ViewState& state, const std::string& key) { return LineBreaks::plain(text(state, key)); }
inline bool flag(const ViewState& state, const std::string& key) { return std::get<bool>(state.at(key)); }
inline Strings list(const ViewState& state, const std::string& key) { return std::get<Strings>(state.at(key)); }

}  // namespace tabloom::test
