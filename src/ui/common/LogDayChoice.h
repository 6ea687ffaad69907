#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/common/PageModel.h"

namespace tabloom::LogDayChoice {

// The days that hold a diagnostics log in the process's log folder, newest first.
std::vector<std::string> availableDays();

// The chosen log day after the list was read again: a day still listed
// stays, otherwise the first (newest) day, or none when nothing is listed.
std::optional<std::string> settle(const std::vector<std::string>& days, const std::optional<std::string>& chosen);
// The menu's label: the chosen day's last five characters when it is
// listed, else "请选择".
std::string label(const std::vector<std::string>& days, const std::optional<std::string>& chosen);
// How a day shows in the menu: its last five characters ("MM-dd").
std::string shortDay(const std::string& day);
// The day picker's values: "logDays", "logDayLabels", "logDay" and "logDayLabel".
void putPicker(ViewState& state, const std::vector<std::string>& days, const std::optional<std::string>& chosen);

}  // namespace tabloom::LogDayChoice
