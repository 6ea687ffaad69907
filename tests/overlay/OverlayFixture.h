#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "overlay/OverlayViewState.h"
#include "overlay/PipGuide.h"
#include "platform/files/Defaults.h"
#include "support/FixedAdvanceMeasurer.h"
#include "support/TempDir.h"

namespace tabloom::test {

// A loaded view state over a fresh defaults suite and the fixed-advance
// measurer. Every guide is finished unless a test clears its flag.
class OverlayFixture : public ::testing::Test {
protected:
    OverlayFixture() {
        for (auto key : {PipGuide::guideDoneKey, PipGuide::majsoulBlockGuideDoneKey, PipGuide::stripGuideDoneKey,
                         PipGuide::ddzMiniGuideDoneKey})
            setGuideDone(key, true);
        state.loadView();
    }
    ~OverlayFixture() override { PipGuide::blockGame = PipGuide::BlockGame::texas; }

    void setGuideDone(std::string_view key, bool done) { EXPECT_TRUE(defaults->set(std::string(key), done)); }

    static HUDFrame frame(std::string text, PipState state = PipState::idle, std::string platform = "wpk") {
        HUDFrame f;
        f.text = std::move(text);
        f.state = state;
        f.platform = std::move(platform);
        return f;
    }

    // What the window controller does with a new frame, then a layout pass.
    void show(const HUDFrame& f, Size bounds) {
        state.current = f;
        state.apply(f);
        state.layoutPass(bounds);
    }

    TempDir dir;
    std::shared_ptr<plat::Defaults> defaults = std::make_shared<plat::Defaults>(dir.path() / "standard.json");
    FixedAdvanceMeasurer measurer;
    OverlayViewState state{defaults, "mx", measurer};
};

// `count` wide characters.
inline std::string wide(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "字";
    return text;
}

}  // namespace tabloom::test
