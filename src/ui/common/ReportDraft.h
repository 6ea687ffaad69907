#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tabloom {

// A problem report being written: its text, the chosen log day and the days
// offered, following the model's upload state.
class ReportDraft {
public:
    using DayLister = std::function<std::vector<std::string>()>;

    std::string description;
    std::optional<std::string> day;
    std::vector<std::string> days;

    // The upload state the draft starts from, without acting on it.
    void startFrom(bool busy, bool ok);
    // Lists the days again, keeping the chosen one while it is listed.
    void reloadDays(const DayLister& list);
    // The days are listed again whenever an upload starts or ends; only the
    // edge to OK empties the text, and the day stays.
    void follow(bool busy, bool ok, const DayLister& list);

private:
    bool lastBusy_ = false;
    bool lastOK_ = false;
};

}  // namespace tabloom
