// A still picture handed to the encoder again comes out as a repeat of the
// picture before, without the encoder: the stream must stay one a strict
// decoder takes whole, every repeat decoding to exactly the picture before,
// and the encoder's own pictures after repeats decoding to their sources.
#include "platform/video/RepeatedPictures.h"

#include <gtest/gtest.h>
#include <x264.h>

#include <cstdlib>
#include <random>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/ManualScheduler.h"
#include "platform/video/CompressionSession.h"
#include "platform/video/H264Bits.h"
#include "support/Slurp.h"
#include "support/TempDir.h"
#include "support/TestFrames.h"

namespace tabloom::plat {
namespace {

TEST(H264Bits, CodesReadBackAsWrittenAndEscapesRoundTrip) {
    const std::uint32_t unsignedCodes[] = {0, 1, 2, 3, 7, 254, 255, 65535, 1u << 20};
    const std::int32_t signedCodes[] = {0, 1, -1, 2, -2, 51, -51, 1 << 20, -(1 << 20)};
    BitWriter out;
    out.bit(true);
    for (auto code : unsignedCodes) out.ue(code);
    for (auto code : signedCodes) out.se(code);
    out.bits(0x2a5, 10);
    out.trailingBits();
    BitReader in(out.bytes());
    EXPECT_EQ(in.bits(1), 1u);
    for (auto code : unsignedCodes) EXPECT_EQ(in.ue(), code);
    for (auto code : signedCodes) EXPECT_EQ(in.se(), code);
    EXPECT_EQ(in.bits(10), 0x2a5u);
    EXPECT_EQ(in.bits(1), 1u);  // the stop bit

    const struct {
        Bytes payload;
        Bytes escaped;
    } escapes[] = {
        {{0, 0, 0, 1}, {0, 0, 3, 0, 1}},
        {{0, 0, 1, 9}, {0, 0, 3, 1, 9}},
        {{0, 0, 3, 0, 0, 2}, {0, 0, 3, 3, 0, 0, 3, 2}},
        {{0, 0, 4, 0, 5}, {0, 0, 4, 0, 5}},
        {{1, 0, 0}, {1, 0, 0, 3}},  // a payload ending in zeros
    };
    for (const auto& c : escapes) {
        EXPECT_EQ(escapeNal(c.payload), c.escaped);
        EXPECT_EQ(unescapeNal(c.escaped), c.payload);
    }
}

struct FrameStep {
    int picture;     // a new picture, or the buffer of the step before again (-1)
    bool keyframe;   // asked for
    bool repeated;   // expected without the encoder
    std::int64_t ms = -1;  // presentation time; 33 ms a frame when unset
};

struct Encoded {
    Bytes annexB;
    bool keyframe = false;
    bool repeat = false;  // one slice of the session's own, not x264's
    std::size_t bytes = 0;
};

// Runs `steps` through a session of `width` x `height` with a keyframe every
// `interval` frames, as the capture's encoder does.
std::vector<Encoded> encode(const std::vector<FrameStep>& steps, int width, int height, int interval) {
    ManualScheduler scheduler;
    auto [status, session] = CompressionSession::create(width, height, scheduler.makeQueue("out"));
    EXPECT_EQ(status, CompressionStatus::ok);
    session->setProperty(CompressionProperty::maxKeyFrameInterval, std::int64_t{interval});
    std::vector<Encoded> out;
    PixelBufferPtr frame;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].picture >= 0) frame = test::busyFrame(width, height, PixelFormat::yuv420f, steps[i].picture);
        const std::int64_t ms = steps[i].ms >= 0 ? steps[i].ms : static_cast<std::int64_t>(i) * 33;
        session->encodeFrame(frame, MediaTime::fromMilliseconds(ms), steps[i].keyframe,
                             [&](int s, std::uint32_t, std::shared_ptr<const CompressedSample> sample) {
                                 ASSERT_EQ(s, CompressionStatus::ok);
                                 ASSERT_TRUE(sample);
                                 Encoded unit;
                                 unit.keyframe = !sample->notSync.value_or(false);
                                 unit.bytes = sample->data.size();
                                 // x264 cuts its pictures in four slices; a repeat is one.
                                 const auto& bytes = sample->data;
                                 unit.repeat = bytes.size() > 4 && (bytes[4] & 0x1f) == 1 &&
                                               ((std::size_t{bytes[0]} << 24) | (std::size_t{bytes[1]} << 16) |
                                                (std::size_t{bytes[2]} << 8) | bytes[3]) + 4 == bytes.size();
                                 auto put = [&](const Bytes& nal) {
                                     unit.annexB.insert(unit.annexB.end(), {0, 0, 0, 1});
                                     unit.annexB.insert(unit.annexB.end(), nal.begin(), nal.end());
                                 };
                                 if (unit.keyframe)
                                     for (const auto& set : sample->formatDescription->parameterSets) put(set);
                                 const auto& data = sample->data;
                                 for (std::size_t at = 0; at + 4 <= data.size();) {
                                     const std::size_t length = (std::size_t{data[at]} << 24) |
                                                                (std::size_t{data[at + 1]} << 16) |
                                                                (std::size_t{data[at + 2]} << 8) | data[at + 3];
                                     put(Bytes(data.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                               data.begin() + static_cast<std::ptrdiff_t>(at + 4 + length)));
                                     at += 4 + length;
                                 }
                                 out.push_back(std::move(unit));
                             });
        scheduler.runUntilIdle();
    }
    return out;
}

struct Decoded {
    std::vector<Bytes> pictures;  // luma planes
    std::string errors;
};

// The stream through ffmpeg's decoder with every error fatal.
Decoded decode(const std::vector<Encoded>& units, int width, int height) {
    test::TempDir dir;
    const auto stream = dir.path() / "video.h264", raw = dir.path() / "video.gray", errors = dir.path() / "errors";
    {
        std::ofstream file(stream, std::ios::binary);
        for (const auto& unit : units)
            file.write(reinterpret_cast<const char*>(unit.annexB.data()), static_cast<std::streamsize>(unit.annexB.size()));
    }
    const std::string command = "ffmpeg -v error -nostdin -err_detect explode -f h264 -i '" + stream.string() +
                                "' -f rawvideo -pix_fmt gray '" + raw.string() + "' 2>'" + errors.string() + "'";
    Decoded decoded;
    if (std::system(command.c_str()) != 0) decoded.errors = "ffmpeg failed. ";
    decoded.errors += test::slurp(errors);
    const std::string all = test::slurp(raw);
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t at = 0; at + size <= all.size(); at += size)
        decoded.pictures.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                                      all.begin() + static_cast<std::ptrdiff_t>(at + size));
    return decoded;
}

double meanDifference(const Bytes& decoded, const PixelBuffer& source) {
    double sum = 0;
    const int width = source.width(), height = source.height();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            sum += std::abs(int{decoded[static_cast<std::size_t>(y * width + x)]} - int{test::sampleAt(source, x, y)});
    return sum / (width * height);
}

// x264 goes on sharpening a still picture for two seconds after it came and
// one after its keyframe; then it is repeated, x264 still encoding the frame
// before a keyframe that is due and one whenever half a second went unseen.
TEST(RepeatedPictures, AStillPictureRepeatsExactlyAndTheStreamDecodesWhole) {
    // 200 lines: the picture's last macroblock row is cut, as 1080 is.
    constexpr int width = 320, height = 200, interval = 8;
    const std::vector<FrameStep> steps = {
        {0, false, false, 0},      // 0: the first picture is a keyframe
        {-1, false, false, 1900},  // 1: still sharpened
        {-1, false, true, 2100},   // 2, 3: repeated
        {-1, false, true, 2200},
        {1, false, false, 2300},   // 4: moved; numbered past two repeats
        {2, false, false, 2400},
        {-1, false, false, 4500},  // 6: two seconds unseen
        {-1, false, false, 4600},  // 7: the interval's keyframe is due next
        {-1, false, false, 4700},  // 8: the keyframe, on a still picture
        {-1, false, false, 5650},  // 9: still sharpened after the keyframe
        {-1, false, true, 5750},   // 10
        {-1, true, false, 5800},   // 11: a keyframe asked for on a still picture
        {-1, false, false, 6700},
        {-1, false, true, 6900},   // 13
        {3, false, false, 7000},   // 14: after an IDR and a repeat
        {-1, false, false, 9100},
        {-1, false, true, 9200},   // 16
        {4, false, false, 9300},
    };
    const auto units = encode(steps, width, height, interval);
    ASSERT_EQ(units.size(), steps.size());
    const auto decoded = decode(units, width, height);
    EXPECT_EQ(decoded.errors, "");
    ASSERT_EQ(decoded.pictures.size(), steps.size());

    int picture = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        if (steps[i].picture >= 0) picture = steps[i].picture;
        EXPECT_EQ(units[i].keyframe, i == 0 || i == 8 || i == 11);
        EXPECT_EQ(units[i].repeat, steps[i].repeated);
        if (steps[i].repeated) {
            EXPECT_LT(units[i].bytes, 64u) << "a repeat costs a few bytes";
            EXPECT_TRUE(decoded.pictures[i] == decoded.pictures[i - 1]) << "a repeat is the picture before exactly";
        }
        EXPECT_LT(meanDifference(decoded.pictures[i], *test::busyFrame(width, height, PixelFormat::yuv420f, picture)),
                  6.0);
    }
}

// Random runs of new and still pictures and asked-for keyframes, 30 a
// second, against what each frame must decode to: its own source, and a
// repeat exactly the picture before.
TEST(RepeatedPictures, RandomRunsOfStillAndMovingPicturesDecodeToTheirSources) {
    constexpr int width = 320, height = 180, interval = 90;
    int repeats = 0;
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        std::vector<FrameStep> steps;
        std::vector<int> sources;
        std::vector<bool> keyframes;
        int since = interval;  // frames since the last keyframe; the first is one
        for (int i = 0; i < 240; ++i) {
            const bool moved = i == 0 || random() % 60 == 0;
            const bool asked = random() % 50 == 0;
            const bool keyframe = asked || since >= interval;
            sources.push_back(moved ? i : sources.back());
            keyframes.push_back(keyframe);
            steps.push_back({moved ? i : -1, asked, false});
            since = keyframe ? 1 : since + 1;
        }
        const auto units = encode(steps, width, height, interval);
        ASSERT_EQ(units.size(), steps.size());
        const auto decoded = decode(units, width, height);
        EXPECT_EQ(decoded.errors, "");
        ASSERT_EQ(decoded.pictures.size(), steps.size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            EXPECT_EQ(units[i].keyframe, keyframes[i]);
            if (units[i].repeat) {
                ++repeats;
                EXPECT_LT(units[i].bytes, 64u);
                EXPECT_TRUE(decoded.pictures[i] == decoded.pictures[i - 1]);
            }
            EXPECT_LT(meanDifference(decoded.pictures[i], *test::busyFrame(width, height, PixelFormat::yuv420f, sources[i])),
                      6.0);
        }
    }
    EXPECT_GT(repeats, 20);
}

// Frame numbers wrap at the stream's limit, and an IDR starts them again.
TEST(RepeatedPictures, NumbersTheEncodersSlicesPastTheRepeats) {
    // Baseline-style sets: 16 frame numbers, order type 2, one reference,
    // 20 x 13 macroblocks, CAVLC, QP 26, deblocking control present.
    BitWriter sps;
    sps.bits(66, 8);
    sps.bits(0, 16);
    sps.ue(0);
    sps.ue(0);  // 2^4 frame numbers
    sps.ue(2);
    sps.ue(1);
    sps.bit(false);
    sps.ue(19);
    sps.ue(12);
    sps.bit(true);
    sps.trailingBits();
    BitWriter pps;
    pps.ue(0);
    pps.ue(0);
    pps.bit(false);
    pps.bit(false);
    pps.ue(0);
    pps.ue(0);
    pps.ue(0);
    pps.bit(false);
    pps.bits(0, 2);
    pps.se(0);
    pps.se(0);
    pps.se(0);
    pps.bit(true);
    pps.bit(false);
    pps.bit(false);
    pps.trailingBits();
    auto nal = [](std::uint8_t header, const Bytes& payload) {
        Bytes out{header};
        const Bytes escaped = escapeNal(payload);
        out.insert(out.end(), escaped.begin(), escaped.end());
        return out;
    };
    auto repeats = RepeatedPictures::forStream(nal(0x67, sps.bytes()), nal(0x68, pps.bytes()));
    ASSERT_TRUE(repeats);
    auto slice = [&](bool idr, std::uint32_t frameNumber) {
        BitWriter header;
        header.ue(0);
        header.ue(idr ? 7 : 5);
        header.ue(0);
        header.bits(frameNumber, 4);
        header.bits(0x5a, 8);  // the rest of the slice, untouched
        header.trailingBits();
        return nal(idr ? 0x65 : 0x41, header.bytes());
    };
    auto frameNumberOf = [](const Bytes& unit) {
        const Bytes payload = unescapeNal(ByteView(unit).subspan(1));
        BitReader in(payload);
        in.ue();
        in.ue();
        in.ue();
        return in.bits(4).value_or(99);
    };
    EXPECT_EQ(repeats->renumber(slice(true, 0)), slice(true, 0));
    const struct {
        bool repeat;
        bool idr;
        std::uint32_t encoderNumber;
        std::uint32_t expected;
    } steps[] = {
        {false, false, 1, 1}, {true, false, 0, 2},   {true, false, 0, 3},   {false, false, 2, 4},
        {false, false, 14, 0}, {true, false, 0, 1},  {false, false, 15, 2}, {false, true, 0, 0},
        {false, false, 1, 1},  {true, false, 0, 2},  {false, false, 2, 3},
    };
    for (const auto& step : steps) {
        const Bytes out = step.repeat ? repeats->next() : repeats->renumber(slice(step.idr, step.encoderNumber));
        EXPECT_EQ(frameNumberOf(out), step.expected) << "encoder's " << step.encoderNumber;
        if (!step.repeat) {
            EXPECT_EQ(out, slice(step.idr, step.expected)) << "the rest kept";
        }
    }
    EXPECT_TRUE(repeats->renumber(Bytes{0x06, 0x05}).empty()) << "not a slice";
}

TEST(RepeatedPictures, StreamsItCannotRepeatAreRefused) {
    // Order type 0 (frame reordering) numbers pictures apart from frame numbers.
    BitWriter sps;
    sps.bits(77, 8);
    sps.bits(0, 16);
    sps.ue(0);
    sps.ue(0);
    sps.ue(0);
    sps.ue(0);
    sps.trailingBits();
    Bytes spsNal{0x67};
    spsNal.insert(spsNal.end(), sps.bytes().begin(), sps.bytes().end());
    EXPECT_FALSE(RepeatedPictures::forStream(spsNal, Bytes{0x68, 0xce}));
    EXPECT_FALSE(RepeatedPictures::forStream(Bytes{0x67}, Bytes{0x68}));
}

// The headers x264 writes for the program's settings, with `references`
// reference frames.
std::pair<Bytes, Bytes> x264ParameterSets(int references) {
    x264_param_t param;
    x264_param_default_preset(&param, "ultrafast", "zerolatency");
    param.i_width = 320;
    param.i_height = 192;
    param.i_csp = X264_CSP_NV12;
    param.i_bframe = 0;
    param.b_cabac = 1;
    param.b_repeat_headers = 0;
    param.i_frame_reference = references;
    param.i_log_level = X264_LOG_NONE;
    x264_param_apply_profile(&param, "main");
    x264_t* encoder = x264_encoder_open(&param);
    if (!encoder) return {};
    x264_nal_t* nals = nullptr;
    int count = 0;
    std::pair<Bytes, Bytes> sets;
    if (x264_encoder_headers(encoder, &nals, &count) >= 0) {
        for (int i = 0; i < count; ++i) {
            Bytes nal(nals[i].p_payload + 4, nals[i].p_payload + nals[i].i_payload);
            if (nals[i].i_type == NAL_SPS) sets.first = nal;
            if (nals[i].i_type == NAL_PPS) sets.second = nal;
        }
    }
    x264_encoder_close(encoder);
    return sets;
}

// A repeat is a reference picture that pushes the oldest out of the
// decoder's list: with more than one reference, x264 would still predict from
// pictures the decoder no longer holds, and the stream would drift.
TEST(RepeatedPictures, StreamsWithMoreThanOneReferenceAreRefused) {
    const struct {
        int references;
        bool repeated;
    } cases[] = {{1, true}, {2, false}, {3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("ref=" + std::to_string(c.references));
        const auto [sps, pps] = x264ParameterSets(c.references);
        ASSERT_FALSE(sps.empty());
        ASSERT_FALSE(pps.empty());
        EXPECT_EQ(RepeatedPictures::forStream(sps, pps).has_value(), c.repeated);
    }
}

}  // namespace
}  // namespace tabloom::plat
