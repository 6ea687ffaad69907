#include "platform/capture/ScreenDamage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabloom::plat {
namespace {

// Steps: "grab WxH" (a grab of that size succeeded), "fail" (a grab failed),
// "change" (damage or a new screen size reported); then whether the kept
// frame holds for the size asked next.
TEST(ScreenDamage, TheKeptFrameHoldsOnlyUntilTheServerReportsAChange) {
    const struct {
        const char* name;
        bool tracked;
        std::vector<std::string> steps;
        int width;
        int height;
        bool holds;
    } cases[] = {
        {"nothing grabbed yet", true, {}, 64, 48, false},
        {"grabbed, nothing drawn since", true, {"grab 64x48"}, 64, 48, true},
        {"drawn on after the grab", true, {"grab 64x48", "change"}, 64, 48, false},
        {"drawn on before the grab only", true, {"change", "grab 64x48"}, 64, 48, true},
        {"grabbed again after a change", true, {"grab 64x48", "change", "grab 64x48"}, 64, 48, true},
        {"another size asked for", true, {"grab 64x48"}, 48, 64, false},
        {"the grab after a change failed", true, {"grab 64x48", "change", "fail"}, 64, 48, false},
        {"a failed grab with nothing drawn", true, {"grab 64x48", "fail"}, 64, 48, false},
        {"a server that reports no damage", false, {"grab 64x48"}, 64, 48, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenDamage damage(c.tracked);
        for (const auto& step : c.steps) {
            if (step == "change") {
                damage.changed();
            } else if (step == "fail") {
                damage.dropped();
            } else {
                const auto x = step.find('x');
                damage.grabbed(std::stoi(step.substr(5, x - 5)), std::stoi(step.substr(x + 1)));
            }
        }
        EXPECT_EQ(damage.keptFrameHolds(c.width, c.height), c.holds);
    }
}

}  // namespace
}  // namespace tabloom::plat
