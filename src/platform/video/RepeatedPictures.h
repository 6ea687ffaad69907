#pragma once

#include <cstdint>
#include <optional>

#include "platform/base/Bytes.h"
#include "platform/video/H264Bits.h"

namespace tabloom::plat {

// Repeats the last picture of an H.264 stream without encoding it: a P
// picture whose macroblocks are all skipped copies its reference exactly, for
// a few bytes. The repeats are reference pictures, so the encoder's own later
// slices get frame numbers moved past them; an IDR starts the count again.
// Only streams of progressive frames with one reference frame, picture
// order type 2 (no frame reordering) and no weighted prediction are
// repeated; forStream() says no to anything else.
class RepeatedPictures {
public:
    // From the sequence and picture parameter sets (NAL units with their
    // header byte, without start code or length).
    static std::optional<RepeatedPictures> forStream(ByteView sps, ByteView pps);

    // One slice NAL unit (header byte first) that repeats the picture before.
    Bytes next();
    // The encoder's slice NAL unit as the stream needs it after the repeats so
    // far: the same bytes while there were none since the last IDR. Empty
    // when the slice cannot be read.
    Bytes renumber(ByteView slice);

    std::uint32_t frameNumber() const { return lastFrameNumber_; }

private:
    struct Shape {
        int log2MaxFrameNumber = 4;
        std::uint32_t macroblocks = 0;
        std::uint32_t pictureParameterSet = 0;
        bool cabac = false;
        int sliceQp = 26;
        bool deblockingControl = false;
    };
    explicit RepeatedPictures(Shape shape) : shape_(shape) {}

    std::uint32_t wrap(std::uint32_t frameNumber) const;
    void writeSkippedMacroblocks(BitWriter& out) const;

    Shape shape_;
    std::uint32_t repeats_ = 0;
    std::uint32_t lastFrameNumber_ = 0;
};

}  // namespace tabloom::plat
