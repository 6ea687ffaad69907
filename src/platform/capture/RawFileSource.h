#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/capture/ScreenSource.h"

namespace tabloom::plat {

// Frames read from a file of raw BGRA pictures, width × height × 4 bytes each,
// one after the other; it starts again at the first after the last.
class RawFileSource final : public ScreenSource {
public:
    // nullptr with `error` set when the file cannot be opened or holds no
    // whole frame.
    static std::unique_ptr<RawFileSource> open(const std::filesystem::path& path, int width, int height,
                                               std::uint32_t orientation, std::string& error);
    ~RawFileSource() override;

    std::optional<ScreenFormat> format() override;
    bool capture(std::uint8_t* pixels, std::size_t stride) override;
    std::string describe() const override;

private:
    RawFileSource(std::FILE* file, std::filesystem::path path, ScreenFormat format, std::uint64_t frames);

    std::FILE* file_;
    std::filesystem::path path_;
    ScreenFormat format_;
    std::uint64_t frames_;
    std::uint64_t next_ = 0;
};

}  // namespace tabloom::plat
