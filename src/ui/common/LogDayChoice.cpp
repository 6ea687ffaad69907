/*
 * Reads the days that have diagnostics logs and keeps a chosen day consistent with that list. It
 * also writes the picker's values into view state, showing each day by its last five characters.
 */
#include "ui/common/LogDayChoice.h"

#include <algorithm>

#include "core/DiagFile.h"
#include "core/TextUnits.h"

namespace tabloom::LogDayChoice {
namespace {

bool listed(const std::vector<std::string>& days, const std::string& day) {
    return std::find(days.begin(), days.end(), day) != days.end();
}

}  // namespace

std::vector<std::string> availableDays() {
    std::vector<std::string> days;
    for (const auto& log : DiagFile::availableLogs(std::nullopt)) days.push_back(log.day);
    return days;
}

std::optional<std::string> settle(const std::vector<std::string>& days, const std::optional<std::string>& chosen) {
    // A chosen day that is still listed is kept as it is.
    if (chosen && listed(days, *chosen)) return chosen;
    if (days.empty()) return std::nullopt;
    return days.front();
}

std::string label(const std::vector<std::string>& days, const std::optional<std::string>& chosen) {
    // The label falls back when no day is chosen or the chosen day has dropped from the list.
    if (!chosen || !listed(days, *chosen)) return "请选择";
    return shortDay(*chosen);
}

std::string shortDay(const std::string& day) {
    const auto characters = TextUnits::characters(day);
    // "2026-12-15" gives "12-15". A day of five characters or fewer is returned whole.
    const std::size_t from = characters.size() > 5 ? characters.size() - 5 : 0;
    std::string tail;
    for (std::size_t i = from; i < characters.size(); ++i) tail += characters[i];
    return tail;
}

void putPicker(ViewState& state, const std::vector<std::string>& days, const std::optional<std::string>& chosen) {
    state["logDays"] = days;
    std::vector<std::string> shortDays;
    for (const auto& day : days) shortDays.push_back(shortDay(day));
    state["logDayLabels"] = shortDays;
    // No choice is stored as an empty string.
    state["logDay"] = chosen.value_or("");
    state["logDayLabel"] = label(days, chosen);
}

}  // namespace tabloom::LogDayChoice
