#include "core/RepeatedLines.h"

#include "platform/base/Calendar.h"

namespace tabloom {

RepeatedLines::Step RepeatedLines::take(std::string_view line, std::int64_t t) {
    if (inRun_ && line == last_) {
        ++uncounted_;
        lastRepeatAt_ = t;
        // A clock set back also counts, rather than waiting for it to catch up.
        const bool due = t - countedAt_ >= countEveryMs || t < countedAt_;
        return {due ? takeCount() : std::string(), false};
    }
    Step step{takeCount(), true};
    last_.assign(line);
    inRun_ = true;
    counted_ = false;
    countedAt_ = t;
    return step;
}

std::string RepeatedLines::endRun() {
    std::string count = takeCount();
    inRun_ = false;
    last_.clear();
    return count;
}

std::string RepeatedLines::countText(std::uint64_t repeats, bool again) {
    return std::string(again ? "──── 上一行又重复 " : "──── 上一行重复 ") + std::to_string(repeats) + " 次 ────";
}

std::string RepeatedLines::takeCount() {
    if (uncounted_ == 0) return {};
    // Stamped with the last repeat it counts, so the run's end shows in the file.
    std::string line = plat::formatTimestamp(lastRepeatAt_) + " " + countText(uncounted_, counted_) + "\n";
    uncounted_ = 0;
    counted_ = true;
    countedAt_ = lastRepeatAt_;
    return line;
}

}  // namespace tabloom
