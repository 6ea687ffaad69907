/*
 * Tests the H.264 encoder's static helpers for output size, Annex B conversion and keyframe
 * detection. It then drives a live encoder through a harness whose ManualScheduler holds
 * compression outputs until the test runs it, collecting encoded units and log lines. Later cases
 * check which frames are refused, that at most three frames are in flight, and that outputs of
 * invalidated or replaced sessions are dropped. They also check that a repeated buffer or a
 * picture carrying change regions is converted less often yet encodes exactly as full copies
 * would, and how the rate governor and bitrate boosts react to measured output.
 */
#include "broadcast/H264Encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "platform/base/ManualScheduler.h"
#include "support/TestFrames.h"

namespace tabloom {
namespace {

using plat::MediaTime;
using plat::PixelFormat;

TEST(H264EncoderTest, EncodingSizes) {
    struct Case {
        int width, height, maximum;
        std::optional<std::pair<int, int>> expected;
    };
    // Sizes are scaled so the long edge fits the maximum, never scaled up, and rounded down to
    // even; a result with any edge below 16 (15, or 14 after scaling) is refused.
    const Case cases[] = {
        {1179, 2556, 1920, std::pair{884, 1920}},  // 885 rounded down to even
        {1170, 2532, 1920, std::pair{886, 1918}},  // 1920 / 2532 x 2532 is just below 1920
        {2532, 1170, 1920, std::pair{1918, 886}},
        {1920, 1080, 4096, std::pair{1920, 1080}},  // never scaled up
        {1921, 1081, 4096, std::pair{1920, 1080}},  // odd edges rounded down
        {15, 100, 1920, std::nullopt},
        {100, 15, 1920, std::nullopt},
        {100, 100, 15, std::nullopt},
        {20, 2600, 1920, std::nullopt},  // scaled width 14
        {22, 2600, 1920, std::pair{16, 1920}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(H264Encoder::encodingSize(c.width, c.height, c.maximum), c.expected)
            << c.width << "x" << c.height << " max " << c.maximum;
}

// Length-prefixed sample data from NAL units.
Bytes prefixed(std::initializer_list<Bytes> nals, int lengthSize = 4) {
    // Each unit gets a big-endian length of lengthSize bytes, e.g. a 5-byte unit with 4-byte
    // lengths becomes 00 00 00 05 followed by its bytes.
    Bytes out;
    for (const auto& nal : nals) {
        for (int i = lengthSize - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(nal.size() >> (8 * i)));
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

Bytes annexB(std::initializer_list<Bytes> nals) {
    // Every unit is preceded by the four-byte start code 00 00 00 01.
    Bytes out;
    for (const auto& nal : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

TEST(H264EncoderTest, AnnexBConversion) {
    const Bytes sps{0x67, 1, 2, 3};
    const Bytes pps{0x68, 4};
    const Bytes a{0x65, 1, 2, 3, 4};
    const Bytes b{0x41, 9, 8, 7, 6, 5, 4};
    auto description = [](std::vector<Bytes> sets, int lengthSize = 4) {
        auto d = std::make_shared<plat::FormatDescription>();
        d->parameterSets = std::move(sets);
        d->nalUnitHeaderLength = lengthSize;
        return d;
    };
    struct Case {
        const char* name;
        Bytes data;
        std::shared_ptr<plat::FormatDescription> format;
        bool keyframe;
        std::optional<Bytes> expected;
        bool hasParameterSets;
    };
    // Three bytes left after the last unit are too short for another 4-byte length.
    Bytes trailing = prefixed({a});
    trailing.insert(trailing.end(), {0, 0, 0});
    Bytes overrun = prefixed({a});
    // The first unit is 5 bytes, but its length is now set to 6, past the end of the data.
    overrun[3] = 6;
    // Parameter sets are placed before the units only for keyframes. hasParameterSets is true only
    // when both the 0x67 and 0x68 sets were written. Empty sets are skipped, and a sample with no
    // description is still read with 4-byte lengths. Zero-length units, lengths past the end, a
    // length size of 5 and data with no whole unit all fail.
    const Case cases[] = {
        {"keyframe", prefixed({a, b}), description({sps, pps}), true, annexB({sps, pps, a, b}), true},
        {"delta frame", prefixed({a, b}), description({sps, pps}), false, annexB({a, b}), false},
        {"only an SPS", prefixed({a}), description({sps}), true, annexB({sps, a}), false},
        {"empty set skipped", prefixed({a}), description({sps, {}, pps}), true, annexB({sps, pps, a}), true},
        {"no description", prefixed({a}), nullptr, true, annexB({a}), false},
        {"two-byte lengths", prefixed({a, b}, 2), description({sps, pps}, 2), false, annexB({a, b}), false},
        {"trailing bytes ignored", trailing, description({sps, pps}), false, annexB({a}), false},
        {"zero length", prefixed({a, {}, b}), description({sps, pps}), true, std::nullopt, false},
        {"length past the end", overrun, description({sps, pps}), false, std::nullopt, false},
        {"length size 5", prefixed({a}), description({sps, pps}, 5), false, std::nullopt, false},
        {"shorter than a prefix", Bytes{0, 0, 1}, description({sps, pps}), false, std::nullopt, false},
        {"empty", Bytes{}, description({sps, pps}), true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        plat::CompressedSample sample;
        sample.data = c.data;
        sample.formatDescription = c.format;
        auto result = H264Encoder::annexB(sample, c.keyframe);
        // Compares success first so a failed conversion never dereferences the expected bytes.
        ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.name;
        if (!result) continue;
        EXPECT_EQ(*result->data, *c.expected) << c.name;
        EXPECT_EQ(result->hasParameterSets, c.hasParameterSets) << c.name;
    }
    // Two NAL units of 5 and 7 bytes: 20 bytes in, 20 bytes out behind the parameter sets.
    plat::CompressedSample sample;
    sample.data = prefixed({a, b});
    sample.formatDescription = description({sps, pps});
    ASSERT_EQ(sample.data.size(), 20u);
    // Each 4-byte length becomes a 4-byte start code, so the units keep their 20 bytes; the two
    // parameter sets add 8 start-code bytes plus their own sizes.
    EXPECT_EQ(H264Encoder::annexB(sample, true)->data->size(), 20u + 8 + sps.size() + pps.size());
}

TEST(H264EncoderTest, KeyframeUnlessMarkedNotSync) {
    plat::CompressedSample sample;
    // A default-constructed sample counts as a keyframe; only an explicit notSync of true makes it
    // a delta frame.
    EXPECT_TRUE(H264Encoder::isKeyframe(sample));
    sample.notSync = false;
    EXPECT_TRUE(H264Encoder::isKeyframe(sample));
    sample.notSync = true;
    EXPECT_FALSE(H264Encoder::isKeyframe(sample));
}

struct Harness {
    // Compression outputs are queued on this scheduler and reach onEncoded only when the test runs
    // it, which is how frames are kept in flight.
    plat::ManualScheduler scheduler;
    std::shared_ptr<H264Encoder> encoder;
    std::vector<EncodedAccessUnit> units;
    std::vector<std::string> lines;

    explicit Harness(H264Encoder::Settings settings = {}) {
        encoder = std::make_shared<H264Encoder>(settings, scheduler);
        encoder->onEncoded = [this](const EncodedAccessUnit& unit) { units.push_back(unit); };
        encoder->onLog = [this](const std::string& line) { lines.push_back(line); };
    }
    // The one ms value becomes the presentation time, the pts in ms and, offset by a fixed base,
    // the wall-clock time.
    bool encode(const plat::PixelBufferPtr& frame, std::uint64_t ms, bool force = false) {
        return encoder->encode(frame, MediaTime::fromMilliseconds(static_cast<std::int64_t>(ms)), ms, 1'700'000'000'000 + ms,
                               force);
    }
    bool logged(const std::string& prefix) const {
        // rfind from position 0 can match only at the start, so this is a starts-with test.
        return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
    }
};

TEST(H264EncoderTest, RefusedFramesAreNotCounted) {
    Harness h;
    // Refused here: a 15-wide frame, an invalid presentation time, a maximum long edge of 15, and
    // an encoder invalidated after its last update.
    EXPECT_FALSE(h.encode(test::solidFrame(15, 64, PixelFormat::yuv420f, 9), 0));
    EXPECT_FALSE(h.encoder->encode(test::solidFrame(64, 64, PixelFormat::yuv420f, 9), MediaTime::invalid(), 0, 0, false));
    H264Encoder::Settings tiny;
    tiny.maximumLongEdge = 15;
    h.encoder->update(tiny);
    EXPECT_FALSE(h.encode(test::solidFrame(64, 64, PixelFormat::yuv420f, 9), 0));
    h.encoder->update({});
    h.encoder->invalidate();
    EXPECT_FALSE(h.encode(test::solidFrame(64, 64, PixelFormat::yuv420f, 9), 0));
    const auto stats = h.encoder->stats();
    // Refusals happen before any session is made and count neither as drops nor errors, and they
    // log nothing.
    EXPECT_EQ(stats.sessionsCreated, 0);
    EXPECT_EQ(stats.dropped, 0);
    EXPECT_EQ(stats.errors, 0);
    EXPECT_TRUE(h.lines.empty());
}

TEST(H264EncoderTest, ScalesDownOnlyAndCountsResizes) {
    struct Case {
        int width, height, maximum;
        PixelFormat format;
        int outWidth, outHeight, resized;
    };
    const Case cases[] = {
        {1170, 2532, 1920, PixelFormat::bgra, 886, 1918, 1},
        {1179, 2556, 1920, PixelFormat::yuv420v, 884, 1920, 1},
        {1920, 1080, 4096, PixelFormat::yuv420f, 1920, 1080, 0},
    };
    for (const auto& c : cases) {
        H264Encoder::Settings settings;
        settings.maximumLongEdge = c.maximum;
        Harness h(settings);
        // BGRA input is converted and scaled in one pass; the 1920x1080 case fits its maximum, so
        // resized stays 0.
        ASSERT_TRUE(h.encode(test::solidFrame(c.width, c.height, c.format, 90), 0));
        h.scheduler.runUntilIdle();
        const auto stats = h.encoder->stats();
        EXPECT_EQ(stats.outputWidth, c.outWidth);
        EXPECT_EQ(stats.outputHeight, c.outHeight);
        EXPECT_EQ(stats.resized, c.resized);
        ASSERT_EQ(h.units.size(), 1u);
        EXPECT_EQ(h.units[0].width, c.outWidth);
        EXPECT_EQ(h.units[0].height, c.outHeight);
        EXPECT_EQ(h.units[0].ptsMs, 0u);
        // The first unit from a new session is a keyframe carrying parameter sets, and its timing
        // fields come straight from the encode call.
        EXPECT_EQ(h.units[0].wallMs, 1'700'000'000'000u);
        EXPECT_TRUE(h.units[0].isKeyframe);
        EXPECT_TRUE(h.units[0].hasParameterSets);
    }
}

TEST(H264EncoderTest, OutputsOfRetiredSessionsAreDroppedAndAFourthFrameIsRefused) {
    Harness h;
    auto frame = test::solidFrame(64, 48, PixelFormat::yuv420f, 50);
    // All three frames are queued and none has run, so three are in flight.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(h.encode(frame, 100u * static_cast<unsigned>(i)));
    EXPECT_EQ(h.encoder->inFlight(), 3);
    // A fourth frame while three are in flight is refused and counted as dropped.
    EXPECT_FALSE(h.encode(frame, 300));
    EXPECT_EQ(h.encoder->stats().dropped, 1);
    EXPECT_EQ(h.lines, std::vector<std::string>{"编码器已建 64x48 H.264 Main fps=8 kbps=4000 关键帧间隔=16 帧"});

    // Invalidated: the three outputs still arrive, and are ignored.
    h.encoder->invalidate();
    // The three queued outputs still run, but they belong to the retired session and produce no
    // units.
    EXPECT_EQ(h.scheduler.runUntilIdle(), 3);
    EXPECT_TRUE(h.units.empty());
    auto stats = h.encoder->stats();
    EXPECT_EQ(stats.encoded, 0);
    // Outputs dropped because their session was retired are not added to the dropped count.
    EXPECT_EQ(stats.dropped, 1);
    EXPECT_EQ(h.encoder->inFlight(), 0);

    // Replaced by a session of another size before its output came.
    h.encoder->update({});
    EXPECT_TRUE(h.encode(frame, 400));
    // A new size replaces the 64x48 session at once, so its queued output is discarded and
    // in-flight falls back to 1.
    EXPECT_TRUE(h.encode(test::solidFrame(80, 48, PixelFormat::yuv420f, 50), 500));
    EXPECT_EQ(h.encoder->inFlight(), 1);
    h.scheduler.runUntilIdle();
    ASSERT_EQ(h.units.size(), 1u);
    EXPECT_EQ(h.units[0].width, 80);
    EXPECT_EQ(h.units[0].ptsMs, 500u);
    stats = h.encoder->stats();
    // One session before invalidation, one after update and one for the 80x48 size.
    EXPECT_EQ(stats.sessionsCreated, 3);
    EXPECT_EQ(stats.encoded, 1);
    EXPECT_EQ(stats.keyframes, 1);
    EXPECT_EQ(stats.dropped, 1);
    EXPECT_EQ(stats.errors, 0);
    EXPECT_EQ(h.encoder->inFlight(), 0);
}

plat::PixelBufferPtr copyOf(const plat::PixelBuffer& frame) {
    // Builds a new buffer of the same size and format, so the encoder sees a different buffer
    // identity with the same pixels.
    auto copy = plat::PixelBuffer::create(frame.width(), frame.height(), frame.format());
    for (int plane = 0; plane < frame.planeCount(); ++plane) {
        for (int row = 0; row < frame.planeHeight(plane); ++row) {
            // Copies whole rows up to the shorter of the two strides, padding included, so the
            // visible bytes match even if strides differ.
            std::copy_n(frame.plane(plane) + static_cast<std::ptrdiff_t>(row) * frame.stride(plane),
                        std::min(frame.stride(plane), copy->stride(plane)),
                        copy->plane(plane) + static_cast<std::ptrdiff_t>(row) * copy->stride(plane));
        }
    }
    copy->attachments = frame.attachments;
    return copy;
}

// A still screen hands in the very same buffer frame after frame: it is
// converted and scaled once, and each frame is still encoded, at the size
// and with the keyframes that copies of it would get.
TEST(H264EncoderTest, ABufferHandedInAgainIsConvertedOnceAndEncodedAsCopiesWould) {
    const struct {
        int width, height;
        PixelFormat format;
        int converted;  // frames that need a picture made for them
    } cases[] = {
        {2560, 1440, PixelFormat::bgra, 1},
        {640, 360, PixelFormat::bgra, 1},
        {2560, 1440, PixelFormat::yuv420f, 1},
        {640, 360, PixelFormat::yuv420f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + plat::pixelFormatName(c.format));
        // A busy picture rather than a solid one, so encoded sizes and keyframe choices depend on
        // real content.
        const auto picture = test::busyFrame(c.width, c.height, c.format, 3);
        // Each unit's size and whether it is a keyframe.
        auto stream = [&](bool again) {
            Harness h;
            for (int i = 0; i < 6; ++i) {
                const auto ms = static_cast<std::uint64_t>(i) * 125;
                // Frame 4 forces a keyframe, so both streams must place the same keyframe at the
                // same point.
                EXPECT_TRUE(h.encode(again ? picture : copyOf(*picture), ms, i == 4));
                h.scheduler.runUntilIdle();
            }
            // The first frame converts once; the five repeats reuse that picture. A 640x360 4:2:0
            // frame needs no conversion, so nothing is counted.
            EXPECT_EQ(h.encoder->stats().reused, again ? 5 * c.converted : 0);
            std::vector<std::tuple<int, int, bool>> units;
            for (const auto& unit : h.units) units.emplace_back(unit.width, unit.height, unit.isKeyframe);
            return units;
        };
        const auto once = stream(true);
        EXPECT_EQ(once.size(), 6u);
        // Reusing a converted picture must not change any unit's size or keyframe flag compared
        // with encoding fresh copies.
        EXPECT_EQ(once, stream(false));
    }
}

// Screen pictures that tell where they changed since the pictures before
// are converted and scaled only there, over a copy of the picture made for
// the one before: each reaches the compression session as a buffer of its
// own (never as the picture before, which it would repeat), byte for byte
// the picture that converting a copy whole makes. A picture the steps do
// not lead back from (read whole, or after a picture of another source) is
// converted whole.
TEST(H264EncoderTest, APictureThatTellsWhereItChangedIsRedoneOnlyThereAsANewPicture) {
    const struct {
        int width, height, maximumLongEdge;
    } sizes[] = {{2560, 1440, 1920}, {800, 450, 640}, {640, 360, 1920}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        H264Encoder::Settings settings;
        settings.maximumLongEdge = size.maximumLongEdge;
        // Each picture: the one before with noise in some regions.
        struct Picture {
            plat::PixelBufferPtr frame;
            bool handedIn = true;
            bool redone = false;  // expected to be converted only where it changed
        };
        std::vector<Picture> pictures;
        std::vector<plat::PictureChanges::Step> steps;
        std::uint32_t seed = 5;
        auto next = [&](bool readWhole, bool handedIn, bool redone, std::vector<plat::PixelRegion> regions) {
            // The first picture is fresh; each later one copies the one before, so only the listed
            // regions differ.
            auto frame = pictures.empty() ? test::busyFrame(size.width, size.height, PixelFormat::bgra, 1)
                                          : copyOf(*pictures.back().frame);
            for (const auto& r : regions) {
                for (int y = r.y; y < r.y + r.height; ++y) {
                    auto* row = reinterpret_cast<std::uint32_t*>(frame->plane(0) + static_cast<std::ptrdiff_t>(y) * frame->stride(0));
                    for (int x = r.x; x < r.x + r.width; ++x) row[x] = test::mixBits(++seed);
                }
            }
            // A step read whole points back to no picture; any other step names the picture before
            // it.
            const std::uint64_t previous = steps.empty() || readWhole ? 0 : steps.back().picture;
            // Each step carries a new picture number, its link back, its regions and, unless read
            // whole, the regions that changed.
            steps.push_back({plat::newPictureNumber(), previous, regions,
                             readWhole ? std::nullopt : std::optional<std::vector<plat::PixelRegion>>(regions)});
            auto changes = std::make_shared<plat::PictureChanges>();
            // Each picture carries the full list of steps so far, so the encoder can follow the
            // chain back past pictures it never saw.
            changes->steps = steps;
            frame->changes = std::move(changes);
            pictures.push_back({frame, handedIn, redone});
        };
        const int w = size.width;
        const int h = size.height;
        next(true, true, false, {});
        next(false, true, true, {{w / 3, h / 3, w / 6, h / 5}});
        // The regions touch the frame's corners and right and bottom edges, and one starts at an
        // odd x.
        next(false, true, true, {{0, 0, 7, 5}, {w - 9, h - 3, 9, 3}, {w / 2 + 1, 11, 33, h - 11}});
        next(false, false, false, {{101, 51, 40, 40}});  // thinned out before the encoder
        next(false, true, true, {{201, 151, 40, 40}});   // reaches back past it
        next(false, true, true, {});                     // drawn on, nothing changed
        // Read whole, so the step breaks the chain and this picture is converted whole, even
        // though its only region already covers the frame.
        next(true, true, false, {{0, 0, w, h}});         // read whole
        next(false, true, true, {{w / 4, h / 4, w / 2, h / 2}});
        // The pictures the session gets: where each buffer is, and a copy
        // of its bytes (holding the buffers would empty the encoder's pool).
        auto stream = [&](bool tagged) {
            // Each pass builds a fresh harness, so neither stream shares converted pictures with
            // the other.
            Harness harness(settings);
            std::vector<std::pair<const std::uint8_t*, plat::PixelBufferPtr>> seen;
            harness.encoder->onPicture = [&](const plat::PixelBufferPtr& picture) {
                seen.emplace_back(picture->plane(0), copyOf(*picture));
            };
            std::uint64_t ms = 0;
            for (const auto& picture : pictures) {
                ms += 33;
                if (!picture.handedIn) continue;
                plat::PixelBufferPtr frame = picture.frame;
                // With its change list removed, the copy must be converted whole, which gives the
                // reference bytes.
                if (!tagged) {
                    frame = copyOf(*picture.frame);
                    frame->changes.reset();
                }
                EXPECT_TRUE(harness.encode(frame, ms));
                harness.scheduler.runUntilIdle();
            }
            const auto stats = harness.encoder->stats();
            EXPECT_EQ(stats.reused, 0);
            // Only pictures marked redone may be counted as partial, five here: the regions of the
            // skipped fourth picture are folded into the fifth, and a step with no regions still
            // counts.
            EXPECT_EQ(stats.partial, tagged ? static_cast<int>(std::count_if(pictures.begin(), pictures.end(),
                                                                              [](const Picture& p) { return p.redone; }))
                                            : 0);
            EXPECT_EQ(harness.units.size(), seen.size());
            return seen;
        };
        const auto redone = stream(true);
        const auto whole = stream(false);
        // Eight pictures, one not handed in, so seven reach the session in each stream.
        ASSERT_EQ(redone.size(), 7u);
        ASSERT_EQ(whole.size(), 7u);
        for (std::size_t i = 0; i < redone.size(); ++i) {
            SCOPED_TRACE("picture " + std::to_string(i));
            if (i > 0) {
                // Comparing plane addresses shows each picture is a new buffer, not the previous
                // one handed in again.
                EXPECT_NE(redone[i].first, redone[i - 1].first) << "the picture before, handed in again";
            }
            const auto& got = *redone[i].second;
            const auto& expected = *whole[i].second;
            // Plane 0 compares width bytes per row; plane 1 holds interleaved chroma pairs, so it
            // compares (width + 1) / 2 * 2 bytes per row, leaving padding out.
            for (int plane = 0; plane < 2; ++plane) {
                for (int y = 0; y < got.planeHeight(plane); ++y) {
                    ASSERT_EQ(0, std::memcmp(got.plane(plane) + y * got.stride(plane),
                                             expected.plane(plane) + y * expected.stride(plane),
                                             static_cast<std::size_t>(plane == 0 ? got.width() : (got.width() + 1) / 2 * 2)))
                        << "plane " << plane << " row " << y;
                }
            }
        }
    }
}

// Frames 100 ms apart on the virtual clock, each encoded before the next.
void run(Harness& h, int frames, int width = 320, int height = 240) {
    for (int i = 0; i < frames; ++i) {
        // The virtual clock is in seconds, so 0.1 s advances become pts steps of 100 ms.
        const auto ms = static_cast<std::uint64_t>(h.scheduler.now() * 1000);
        ASSERT_TRUE(h.encode(test::busyFrame(width, height, PixelFormat::yuv420f, i), ms));
        h.scheduler.runUntilIdle();
        h.scheduler.advance(0.1);
    }
}

TEST(H264EncoderTest, GovernorLowersTheSetPointFromMeasuredOutput) {
    H264Encoder::Settings settings;
    settings.fps = 30;
    // The floor of 500 kbps lies above the 100 kbps target, so any lowering must stop at the
    // floor.
    settings.rate = {.targetKbps = 100, .minBitrateKbps = 500, .windowMs = 2000};
    Harness h(settings);
    // 25 frames at 100 ms cover 2.5 s, more than the 2000 ms window the governor measures over.
    run(h, 25);
    const auto stats = h.encoder->stats();
    EXPECT_EQ(stats.rateSetpointKbps, 500);  // far above 100 kbps: down to the floor
    EXPECT_TRUE(h.logged("码率闭环 设定值 500 kbps"));
    EXPECT_EQ(stats.boosts, 0);
}

TEST(H264EncoderTest, BoostIsSkippedWithoutHeadroomAndGrantedWithIt) {
    H264Encoder::Settings settings;
    // 200 percent of the default 4000 kbps gives the 8000 kbps boost, and a 1 percent trigger
    // makes almost any burst ask for one.
    settings.boost = {.percent = 200, .durationMs = 500, .triggerPercent = 1, .starvedKeyPercent = 15};
    Harness h(settings);
    run(h, 3);
    auto stats = h.encoder->stats();
    EXPECT_EQ(stats.boostSkips, 1);
    EXPECT_EQ(stats.boosts, 0);
    // Without headroom, the burst trigger is logged as skipped and counted, but no boost is
    // granted.
    EXPECT_TRUE(h.logged("补码率跳过 原因=burst windowBytes="));

    h.encoder->setBoostHeadroom(true);
    // Eight more frames span 800 ms, longer than the 500 ms boost, so the rate returns to 4000
    // kbps when it expires.
    run(h, 8);
    stats = h.encoder->stats();
    EXPECT_GE(stats.boosts, 1);
    EXPECT_TRUE(h.logged("补码率 8000 kbps 原因=burst windowBytes="));
    EXPECT_TRUE(h.logged("补码率恢复 4000 kbps 原因=expired"));
    EXPECT_EQ(stats.errors, 0);
}

TEST(H264EncoderTest, StarvedKeyframeBoostForcesTheNextFrameToBeAKeyframe) {
    H264Encoder::Settings settings;
    // A trigger of 100000 percent keeps burst boosts from firing, so only the starved-keyframe
    // rule can boost here.
    settings.boost = {.percent = 200, .durationMs = 10'000, .triggerPercent = 100'000, .starvedKeyPercent = 15};
    Harness h(settings);
    h.encoder->setBoostHeadroom(true);
    // Two rich keyframes, then a flat one far below their median.
    ASSERT_TRUE(h.encode(test::busyFrame(320, 240, PixelFormat::yuv420f, 0), 0, true));
    ASSERT_TRUE(h.encode(test::busyFrame(320, 240, PixelFormat::yuv420f, 1), 100, true));
    // A solid frame forced as a keyframe encodes far smaller than the two busy keyframes; being
    // under 15 percent of their median, it is starved.
    ASSERT_TRUE(h.encode(test::solidFrame(320, 240, PixelFormat::yuv420f, 60), 200, true));
    h.scheduler.runUntilIdle();
    ASSERT_EQ(h.units.size(), 3u);
    EXPECT_EQ(h.encoder->stats().boosts, 1);
    // The boost line records the starved keyframe's own encoded size and asks for a keyframe.
    EXPECT_TRUE(h.logged("补码率 8000 kbps 原因=starvedKeyframe bytes=" + std::to_string(h.units[2].annexB->size()) +
                         " 要关键帧"));

    ASSERT_TRUE(h.encode(test::busyFrame(320, 240, PixelFormat::yuv420f, 3), 300));
    ASSERT_TRUE(h.encode(test::busyFrame(320, 240, PixelFormat::yuv420f, 4), 400));
    h.scheduler.runUntilIdle();
    ASSERT_EQ(h.units.size(), 5u);
    // The frame at 300 ms is not forced yet comes out a keyframe, because the starved-keyframe
    // boost asked for one; the frame after it does not.
    EXPECT_TRUE(h.units[3].isKeyframe);
    EXPECT_FALSE(h.units[4].isKeyframe);
}

}  // namespace
}  // namespace tabloom
