#include "platform/video/RepeatedPictures.h"

#include <algorithm>
#include <array>

namespace tabloom::plat {
namespace {

constexpr int nalSlice = 1;
constexpr int nalIdr = 5;
constexpr std::uint32_t sliceTypeP = 5;  // every slice of the picture is P

// The arithmetic coder's interval for the less probable symbol, by state and
// by the range's quarter, and the state that follows that symbol.
constexpr std::uint8_t rangeLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205}, {116, 142, 169, 195},
    {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166}, {95, 116, 137, 158},  {90, 110, 130, 150},
    {85, 104, 123, 142},  {81, 99, 117, 135},   {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},
    {66, 80, 95, 110},    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},     {41, 50, 59, 69},
    {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},     {33, 41, 48, 56},     {32, 39, 46, 53},
    {30, 37, 43, 50},     {29, 35, 41, 48},     {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},
    {23, 28, 33, 39},     {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},     {14, 18, 21, 24},
    {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},     {12, 14, 17, 20},     {11, 14, 16, 19},
    {11, 13, 15, 18},     {10, 12, 15, 17},     {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},
    {8, 10, 12, 14},      {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2},
};
constexpr std::uint8_t nextStateAfterLps[64] = {
    0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12, 13, 13, 15, 15, 16, 16,
    18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30,
    31, 32, 32, 33, 33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63,
};

// The binary arithmetic coder, with the one context a skipped macroblock's
// flag needs (both neighbours skipped or absent) and the end-of-slice bin.
class ArithmeticWriter {
public:
    ArithmeticWriter(BitWriter& out, int sliceQp) : out_(out) {
        // The skip flag's context at cabac_init_idc 0: m = 23, n = 33.
        const int pre = std::clamp(((23 * std::clamp(sliceQp, 0, 51)) >> 4) + 33, 1, 126);
        mps_ = pre > 63;
        state_ = mps_ ? pre - 64 : 63 - pre;
    }

    void decision(bool bin) {
        const std::uint32_t lps = rangeLps[state_][(range_ >> 6) & 3];
        range_ -= lps;
        if (bin != mps_) {
            low_ += range_;
            range_ = lps;
            if (state_ == 0) mps_ = !mps_;
            state_ = nextStateAfterLps[state_];
        } else {
            state_ = std::min(state_ + 1, 62);
        }
        renormalise();
    }

    void terminate(bool last) {
        range_ -= 2;
        if (!last) {
            renormalise();
            return;
        }
        low_ += range_;
        range_ = 2;
        renormalise();
        put((low_ >> 9) & 1);
        // Its last bit, always one, is the slice data's stop bit.
        out_.bits(((low_ >> 7) & 3) | 1, 2);
    }

private:
    void renormalise() {
        while (range_ < 256) {
            if (low_ < 256) {
                put(false);
            } else if (low_ >= 512) {
                low_ -= 512;
                put(true);
            } else {
                low_ -= 256;
                ++outstanding_;
            }
            range_ <<= 1;
            low_ <<= 1;
        }
    }

    void put(bool bit) {
        if (first_)
            first_ = false;
        else
            out_.bit(bit);
        for (; outstanding_ > 0; --outstanding_) out_.bit(!bit);
    }

    BitWriter& out_;
    std::uint32_t low_ = 0;
    std::uint32_t range_ = 510;
    int outstanding_ = 0;
    bool first_ = true;
    int state_ = 0;
    bool mps_ = false;
};

bool highProfile(std::uint32_t profile) {
    constexpr std::array profiles{100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u};
    return std::find(profiles.begin(), profiles.end(), profile) != profiles.end();
}

}  // namespace

std::optional<RepeatedPictures> RepeatedPictures::forStream(ByteView spsNal, ByteView ppsNal) {
    if (spsNal.size() < 2 || ppsNal.size() < 2) return std::nullopt;
    const Bytes sps = unescapeNal(spsNal.subspan(1));
    const Bytes pps = unescapeNal(ppsNal.subspan(1));
    Shape shape;

    BitReader s(sps);
    const auto profile = s.bits(8);
    if (!profile || !s.bits(16) || !s.ue()) return std::nullopt;
    if (highProfile(*profile)) {
        const auto chroma = s.ue();
        if (!chroma) return std::nullopt;
        // Colour planes coded apart carry a plane number in each slice.
        if (*chroma == 3 && s.bits(1).value_or(1) != 0) return std::nullopt;
        const auto lumaDepth = s.ue(), chromaDepth = s.ue(), bypass = s.bits(1), scaling = s.bits(1);
        // Scaling lists are not read: such a stream is encoded every time.
        if (!lumaDepth || !chromaDepth || !bypass || !scaling || *scaling) return std::nullopt;
    }
    const auto log2MaxFrameNumber = s.ue();
    const auto orderType = s.ue();
    // Type 2 derives the order from the frame number, which the repeats keep in step.
    if (!log2MaxFrameNumber || *log2MaxFrameNumber > 12 || !orderType || *orderType != 2) return std::nullopt;
    shape.log2MaxFrameNumber = static_cast<int>(*log2MaxFrameNumber) + 4;
    const auto references = s.ue(), gaps = s.bits(1), widthMbs = s.ue(), heightMbs = s.ue(), framesOnly = s.bits(1);
    if (!references || !gaps || !widthMbs || !heightMbs || !framesOnly || *framesOnly != 1) return std::nullopt;
    // A repeat is a reference picture that pushes the oldest one out of the
    // decoder's list: with more than one, the encoder would go on predicting
    // from pictures the decoder no longer holds.
    if (*references != 1) return std::nullopt;
    shape.macroblocks = (*widthMbs + 1) * (*heightMbs + 1);

    BitReader p(pps);
    const auto ppsId = p.ue(), spsId = p.ue(), cabac = p.bits(1), bottomOrder = p.bits(1), sliceGroups = p.ue();
    if (!ppsId || !spsId || !cabac || !bottomOrder || !sliceGroups || *sliceGroups != 0) return std::nullopt;
    const auto refsL0 = p.ue(), refsL1 = p.ue(), weighted = p.bits(1), biWeighted = p.bits(2);
    if (!refsL0 || !refsL1 || !weighted || !biWeighted || *weighted) return std::nullopt;
    const auto initQp = p.se(), initQs = p.se(), chromaOffset = p.se();
    const auto deblocking = p.bits(1), constrainedIntra = p.bits(1), redundant = p.bits(1);
    if (!initQp || !initQs || !chromaOffset || !deblocking || !constrainedIntra || !redundant || *redundant)
        return std::nullopt;
    shape.pictureParameterSet = *ppsId;
    shape.cabac = *cabac == 1;
    shape.sliceQp = 26 + *initQp;
    shape.deblockingControl = *deblocking == 1;
    if (shape.macroblocks == 0 || shape.sliceQp < 0 || shape.sliceQp > 51) return std::nullopt;
    return RepeatedPictures(shape);
}

std::uint32_t RepeatedPictures::wrap(std::uint32_t frameNumber) const {
    return frameNumber & ((1u << shape_.log2MaxFrameNumber) - 1);
}

Bytes RepeatedPictures::next() {
    ++repeats_;
    lastFrameNumber_ = wrap(lastFrameNumber_ + 1);
    BitWriter out;
    out.ue(0);  // first macroblock
    out.ue(sliceTypeP);
    out.ue(shape_.pictureParameterSet);
    out.bits(lastFrameNumber_, shape_.log2MaxFrameNumber);
    out.bit(true);  // one reference picture, whatever the default says
    out.ue(0);
    out.bit(false);  // the list as it stands
    out.bit(false);  // sliding window marking
    if (shape_.cabac) out.ue(0);  // cabac_init_idc
    out.se(0);                    // the picture's own QP
    if (shape_.deblockingControl) out.ue(1);  // nothing to smooth in a copy
    writeSkippedMacroblocks(out);
    Bytes nal{static_cast<std::uint8_t>(0x40 | nalSlice)};  // nal_ref_idc 2
    const Bytes payload = escapeNal(out.bytes());
    nal.insert(nal.end(), payload.begin(), payload.end());
    return nal;
}

void RepeatedPictures::writeSkippedMacroblocks(BitWriter& out) const {
    if (!shape_.cabac) {
        out.ue(shape_.macroblocks);  // one run of skips
        out.trailingBits();
        return;
    }
    while (!out.aligned()) out.bit(true);
    ArithmeticWriter coder(out, shape_.sliceQp);
    for (std::uint32_t i = 0; i < shape_.macroblocks; ++i) {
        coder.decision(true);
        coder.terminate(i + 1 == shape_.macroblocks);
    }
    while (!out.aligned()) out.bit(false);
}

Bytes RepeatedPictures::renumber(ByteView slice) {
    if (slice.empty()) return {};
    const int type = slice[0] & 0x1f;
    if (type != nalSlice && type != nalIdr) return {};
    Bytes payload = unescapeNal(slice.subspan(1));
    BitReader in(payload);
    if (!in.ue() || !in.ue() || !in.ue()) return {};
    const std::size_t at = in.position();
    const auto encoderNumber = in.bits(shape_.log2MaxFrameNumber);
    if (!encoderNumber) return {};
    if (type == nalIdr) repeats_ = 0;
    lastFrameNumber_ = wrap(*encoderNumber + repeats_);
    if (repeats_ == 0) return Bytes(slice.begin(), slice.end());
    overwriteBits(payload, at, lastFrameNumber_, shape_.log2MaxFrameNumber);
    Bytes nal{slice[0]};
    const Bytes escaped = escapeNal(payload);
    nal.insert(nal.end(), escaped.begin(), escaped.end());
    return nal;
}

}  // namespace tabloom::plat
