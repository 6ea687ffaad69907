/*
 * Keeps a report draft in step with the upload state by remembering the last busy and OK flags and
 * acting only on their changes.
 */
#include "ui/common/ReportDraft.h"

#include "ui/common/LogDayChoice.h"

namespace tabloom {

void ReportDraft::startFrom(bool busy, bool ok) {
    lastBusy_ = busy;
    lastOK_ = ok;
}

void ReportDraft::reloadDays(const DayLister& list) {
    // A missing lister leaves no days offered, and the chosen day is settled against that list.
    days = list ? list() : std::vector<std::string>{};
    day = LogDayChoice::settle(days, day);
}

void ReportDraft::follow(bool busy, bool ok, const DayLister& list) {
    if (busy != lastBusy_) reloadDays(list);
    // Only a false-to-true edge of ok clears the text, so edits made while OK stays true survive
    // later calls.
    if (ok && !lastOK_) description.clear();
    startFrom(busy, ok);
}

}  // namespace tabloom
