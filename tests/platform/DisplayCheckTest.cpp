#include <gtest/gtest.h>

#include <map>

#include "platform/DisplayCheck.h"

namespace tabloom {
namespace {

TEST(DisplayCheck, TheWindowNeedsAnX11DisplayUnlessAnotherPlugInWasChosen) {
    using Environment = std::map<std::string, std::string>;
    struct Case {
        std::vector<std::string> arguments;
        Environment environment;
        // The text the problem starts with; "" when there is none.
        std::string problem;
    };
    const std::string missing = "tabloom needs an X11 display, and DISPLAY is not set.";
    const std::string closed = "tabloom needs an X11 display and cannot open \":7\".";
    const Case cases[] = {
        {{"tabloom"}, {{"DISPLAY", ":0"}}, ""},
        {{"tabloom"}, {}, missing},
        {{"tabloom"}, {{"DISPLAY", ""}}, missing},
        {{"tabloom"}, {{"DISPLAY", ":7"}}, closed},
        // X11 chosen by name, with options too.
        {{"tabloom"}, {{"QT_QPA_PLATFORM", "xcb"}}, missing},
        {{"tabloom"}, {{"QT_QPA_PLATFORM", "xcb:nograb"}}, missing},
        // Tests and screenshots run without a screen.
        {{"tabloom"}, {{"QT_QPA_PLATFORM", "offscreen"}}, ""},
        {{"tabloom", "-platform", "offscreen"}, {}, ""},
        // Qt's own argument wins over the variable; ours ("--platform") is a game platform.
        {{"tabloom", "-platform", "xcb"}, {{"QT_QPA_PLATFORM", "offscreen"}}, missing},
        {{"tabloom", "--platform", "offscreen"}, {}, missing},
    };
    for (const Case& c : cases) {
        const auto problem = plat::displayProblem(
            c.arguments,
            [&](const std::string& name) -> std::optional<std::string> {
                const auto found = c.environment.find(name);
                if (found == c.environment.end()) return std::nullopt;
                return found->second;
            },
            [](const std::string& display) { return display == ":0"; });
        const std::string context = testing::PrintToString(c.arguments) + " " + testing::PrintToString(c.environment);
        if (c.problem.empty()) {
            EXPECT_EQ(problem, std::nullopt) << context;
        } else {
            ASSERT_TRUE(problem) << context;
            EXPECT_TRUE(problem->starts_with(c.problem)) << *problem;
            // Every refusal says how to run without a screen.
            EXPECT_NE(problem->find("xvfb-run -a scripts/run"), std::string::npos) << *problem;
        }
    }
}

TEST(DisplayCheck, ADisplayThatNobodyServesDoesNotOpen) {
    EXPECT_FALSE(plat::x11DisplayOpens(":65123"));
}

}  // namespace
}  // namespace tabloom
