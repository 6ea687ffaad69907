#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tabloom {

// Folds a run of one log line written again and again into the line, once,
// and counts of its repeats: a peer flooding one kind of message would
// otherwise push the rest of the day out of the size-bounded log file. A
// count is written when a different line ends the run, once a minute while
// the run goes on, and when the run is ended from outside (flush, day roll).
class RepeatedLines {
public:
    static constexpr std::int64_t countEveryMs = 60'000;

    struct Step {
        // A stamped count line to write first, or empty.
        std::string count;
        // False when the line only repeats the one before and was counted.
        bool write = true;
    };

    // `line`, without its stamp, handed in at wall time `t`.
    Step take(std::string_view line, std::int64_t t);
    // The repeats not yet written, as a stamped count line (or empty); the
    // next line is written whatever it is.
    std::string endRun();

    // The count line's text, without stamp; `again` after an earlier count of the same run.
    static std::string countText(std::uint64_t repeats, bool again);

private:
    std::string takeCount();

    std::string last_;
    bool inRun_ = false;
    std::uint64_t uncounted_ = 0;
    bool counted_ = false;         // a count of this run was written
    std::int64_t countedAt_ = 0;   // start of the run, or its last count
    std::int64_t lastRepeatAt_ = 0;
};

}  // namespace tabloom
