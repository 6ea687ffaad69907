/*
 * Each case feeds a FirstPictureWatch a list of steps and compares the lines it reports: formats
 * it expects, faults it skipped, a picture, stop, and clock advances on a ManualScheduler. A line
 * comes after 5 s without a picture, counted from the latest expect. It names that format and the
 * first fault skipped under it. A picture or stop silences the watch, and it says at most one
 * line.
 */
#include "platform/capture/FirstPictureWatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/ManualScheduler.h"

namespace tabloom::plat {
namespace {

TEST(FirstPictureWatch, ALineComesOnlyWhenNoPictureCameWithinFiveSecondsOfTheStartOrOfANewFormat) {
    using Step = std::function<void(FirstPictureWatch&, ManualScheduler&)>;
    // An empty description gives a line with no parenthesis, as in "nothing at all for 5 s".
    auto expect = [](std::string what) { return Step([what](FirstPictureWatch& w, ManualScheduler&) { w.expect(what); }); };
    auto skipped = [](std::string fault) {
        return Step([fault](FirstPictureWatch& w, ManualScheduler&) { w.skipped(fault); });
    };
    // Moving the scheduler's clock is what runs the watch's 5 s deadline, once it is due.
    auto wait = [](double seconds) { return Step([seconds](FirstPictureWatch&, ManualScheduler& s) { s.advance(seconds); }); };
    const Step picture = [](FirstPictureWatch& w, ManualScheduler&) { w.picture(); };
    const Step stop = [](FirstPictureWatch& w, ManualScheduler&) { w.stop(); };
    const std::string bgrx = "BGRx at 640x480";
    // In "a format and no buffer", the expect at 3 s restarts the count, so 4.9 s after it is
    // still quiet. In "buffers it skipped", only "empty buffers" is named. A new format drops the
    // earlier fault, and after the first line, "said once" stays quiet for a new format.
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> lines;
    } cases[] = {
        {"nothing at all", {expect(""), wait(4.999)}, {}},
        {"nothing at all for 5 s", {expect(""), wait(5)}, {"the screen share sent no picture within 5 s"}},
        {"a format and no buffer: counted from the format",
         {expect(""), wait(3), expect(bgrx), wait(4.9)},
         {}},
        {"a format and no buffer for 5 s",
         {expect(""), wait(3), expect(bgrx), wait(5)},
         {"the screen share sent no picture within 5 s (BGRx at 640x480)"}},
        {"a picture in time", {expect(bgrx), wait(4.9), picture, wait(60)}, {}},
        {"buffers it skipped: the first fault names them",
         {expect(bgrx), skipped("empty buffers"), skipped("buffers flagged corrupted"), wait(5)},
         {"the screen share sent no picture within 5 s (BGRx at 640x480; empty buffers)"}},
        {"skipped before any format", {expect(""), skipped("empty buffers"), wait(5)},
         {"the screen share sent no picture within 5 s (empty buffers)"}},
        {"a new size after pictures is due again",
         {expect(bgrx), picture, wait(30), expect("BGRx at 1280x720"), wait(5)},
         {"the screen share sent no picture within 5 s (BGRx at 1280x720)"}},
        {"a fault of the format before is forgotten",
         {expect(bgrx), skipped("empty buffers"), wait(2), expect("NV12 at 640x480"), wait(4)},
         {}},
        {"a fault of the format before is forgotten, then nothing",
         {expect(bgrx), skipped("empty buffers"), wait(2), expect("NV12 at 640x480"), wait(5)},
         {"the screen share sent no picture within 5 s (NV12 at 640x480)"}},
        {"a fault after a picture does not count", {expect(bgrx), picture, skipped("empty buffers"), wait(60)}, {}},
        {"stopped", {expect(bgrx), wait(2), stop, wait(60)}, {}},
        {"said once", {expect(""), wait(5), expect(bgrx), wait(5)}, {"the screen share sent no picture within 5 s"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualScheduler scheduler;
        std::vector<std::string> lines;
        // Each case gets a new scheduler and watch, so its clock starts anew and its lines are
        // only its own.
        FirstPictureWatch watch(scheduler.makeQueue("watch"), [&](const std::string& line) { lines.push_back(line); });
        for (const auto& step : c.steps) step(watch, scheduler);
        EXPECT_EQ(lines, c.lines);
    }
}

}  // namespace
}  // namespace tabloom::plat
