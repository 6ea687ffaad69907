/*
 * Plays a file of raw BGRA frames as a screen source. open() rejects bad sizes, counts the whole
 * frames in the file, ignores trailing bytes and keeps the file open. capture() seeks to the next
 * frame and copies it row by row into the caller's buffer at its stride, going back to the first
 * frame after the last.
 */
#include "platform/capture/RawFileSource.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace tabloom::plat {

std::unique_ptr<RawFileSource> RawFileSource::open(const std::filesystem::path& path, int width, int height,
                                                   std::uint32_t orientation, std::string& error) {
    if (width < 1 || height < 1) {
        error = "invalid frame size " + std::to_string(width) + "x" + std::to_string(height);
        return nullptr;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = path.string() + ": " + ec.message();
        return nullptr;
    }
    // At 1920x1080 a frame is 8,294,400 bytes, so a 20,000,000-byte file holds 2 frames and its
    // last 3,411,200 bytes are never read.
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
    const std::uint64_t frames = size / frameBytes;
    if (frames == 0) {
        error = path.string() + ": holds no whole " + std::to_string(width) + "x" + std::to_string(height) +
                " BGRA frame (" + std::to_string(size) + " bytes)";
        return nullptr;
    }
    // The FILE is owned by the object and closed in its destructor.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<RawFileSource>(new RawFileSource(file, path, {width, height, orientation}, frames));
}

RawFileSource::RawFileSource(std::FILE* file, std::filesystem::path path, ScreenFormat format, std::uint64_t frames)
    : file_(file), path_(std::move(path)), format_(format), frames_(frames) {}

RawFileSource::~RawFileSource() { std::fclose(file_); }

std::optional<ScreenFormat> RawFileSource::format() { return format_; }

bool RawFileSource::capture(std::uint8_t* pixels, std::size_t stride) {
    const auto rowBytes = static_cast<std::size_t>(format_.width) * 4;
    // Each row needs at least width × 4 bytes of stride.
    if (pixels == nullptr || stride < rowBytes) {
        return false;
    }
    // Wraps to the first frame; with 2 frames the sequence is 0, 1, 0, 1, and so on.
    if (next_ == frames_) {
        next_ = 0;
    }
    const auto offset = static_cast<long>(next_ * rowBytes * static_cast<std::uint64_t>(format_.height));
    // Advanced before the read, so a failed read still moves on to the next frame.
    ++next_;
    if (std::fseek(file_, offset, SEEK_SET) != 0) {
        return false;
    }
    for (int y = 0; y < format_.height; ++y) {
        // Rows land at `stride` apart; bytes past rowBytes in each row are left untouched.
        if (std::fread(pixels + static_cast<std::size_t>(y) * stride, 1, rowBytes, file_) != rowBytes) {
            return false;
        }
    }
    return true;
}

std::string RawFileSource::describe() const {
    return "raw BGRA file " + path_.string() + " " + std::to_string(format_.width) + "x" +
           std::to_string(format_.height) + " (" + std::to_string(frames_) + " frames)";
}

}  // namespace tabloom::plat
