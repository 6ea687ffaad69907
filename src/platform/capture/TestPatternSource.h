#pragma once

#include "platform/capture/ScreenSource.h"

namespace tabloom::plat {

// A synthetic screen: colour bands that scroll and a box that moves by a
// few pixels per frame, so consecutive frames differ as a live screen does.
class TestPatternSource final : public ScreenSource {
public:
    TestPatternSource(int width, int height, std::uint32_t orientation);

    std::optional<ScreenFormat> format() override;
    bool capture(std::uint8_t* pixels, std::size_t stride) override;
    std::string describe() const override;

private:
    ScreenFormat format_;
    std::uint64_t frame_ = 0;
};

}  // namespace tabloom::plat
