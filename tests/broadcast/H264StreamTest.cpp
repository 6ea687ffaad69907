// The encoder's output checked by an independent decoder (ffprobe), on real
// threads.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "broadcast/H264Encoder.h"
#include "support/TempDir.h"
#include "support/TestFrames.h"

namespace tabloom {
namespace {

using plat::PixelFormat;

// Collects the units of one encoder and keeps at most three frames in flight.
class Collector {
public:
    // The callback runs on whatever thread the encoder delivers from, so every touch of units_
    // goes through mutex_ and each arrival wakes waitFor. It captures this, which is why the
    // destructor first waits for all submitted frames.
    explicit Collector(H264Encoder::Settings settings) : encoder(std::make_shared<H264Encoder>(settings)) {
        encoder->onEncoded = [this](const EncodedAccessUnit& unit) {
            std::lock_guard lock(mutex_);
            units_.push_back(unit);
            changed_.notify_all();
        };
    }
    // Waits until every submitted frame has come back, so no delivery is still owed to this object
    // when its members go away.
    ~Collector() { waitFor(submitted_); }

    void submit(const plat::PixelBufferPtr& frame, int fps, bool force = false) {
        // The timestamp comes from the number of frames already submitted: frame 15 at 30 fps gets
        // 15 * 1000 / 30 = 500 ms, and frame 1 gets 33 ms after integer division.
        submitAt(frame, static_cast<std::uint64_t>(submitted_) * 1000u / static_cast<unsigned>(fps), force);
    }
    void submitAt(const plat::PixelBufferPtr& frame, std::uint64_t ms, bool force = false) {
        // Blocks until all but two of the frames already submitted have come back, so counting
        // this one at most three are in flight. With submitted_ = 5 it waits for 3 units; for the
        // first two frames the count is 0 or less and it returns at once.
        waitFor(submitted_ - 2);
        // The same millisecond value goes in both as media time and as a plain number. ASSERT_TRUE
        // returns from submitAt on failure, so a refused frame is not counted.
        ASSERT_TRUE(encoder->encode(frame, plat::MediaTime::fromMilliseconds(static_cast<std::int64_t>(ms)), ms, 0, force));
        ++submitted_;
    }
    std::vector<EncodedAccessUnit> finish() {
        // All frames must be back before the copy is taken, or the caller would see a short list.
        waitFor(submitted_);
        std::lock_guard lock(mutex_);
        return units_;
    }

    std::shared_ptr<H264Encoder> encoder;

private:
    void waitFor(int count) {
        std::unique_lock lock(mutex_);
        // The predicate is checked before any waiting, and the 60 s limit turns a stalled encoder
        // into a test failure instead of a hang. As a fatal assertion inside a void helper it ends
        // only waitFor, and the caller goes on.
        const bool done = changed_.wait_for(lock, std::chrono::seconds(60),
                                            [&] { return static_cast<int>(units_.size()) >= count; });
        ASSERT_TRUE(done) << "encoder stopped delivering";
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<EncodedAccessUnit> units_;
    // Only the test thread reads or writes this count, so it is kept outside the mutex.
    int submitted_ = 0;
};

// Returns everything the shell command writes to standard output. Standard error is not captured,
// the exit status is dropped, and a failed popen gives an empty string.
std::string runCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Concatenating the units in order gives a raw Annex-B elementary stream, since each unit carries
// its own start codes. The file is flushed and closed when the ofstream goes out of scope on
// return.
std::filesystem::path writeStream(const test::TempDir& dir, const std::vector<EncodedAccessUnit>& units) {
    auto path = dir.path() / "stream.h264";
    std::ofstream file(path, std::ios::binary);
    for (const auto& unit : units)
        file.write(reinterpret_cast<const char*>(unit.annexB->data()), static_cast<std::streamsize>(unit.annexB->size()));
    return path;
}

// What ffprobe reads from the stream: the stream's properties, and the
// decoded frames in order (true for a keyframe).
struct Probe {
    std::map<std::string, std::string> stream;
    std::vector<bool> keyframes;
};

Probe probe(const std::filesystem::path& path) {
    Probe result;
    // The default writer with nw=1 prints bare key=value lines: one for each requested stream
    // field and one key_frame line for each decoded frame. The path is quoted for the shell.
    std::istringstream lines(runCommand(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=codec_name,profile,width,height,pix_fmt,color_range,color_space,color_primaries,color_transfer,"
        "has_b_frames:frame=key_frame -of default=nw=1 '" +
        path.string() + "'"));
    for (std::string line; std::getline(lines, line);) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        auto key = line.substr(0, eq);
        auto value = line.substr(eq + 1);
        // Only key_frame repeats per frame; every other key is a stream field, and a repeated one
        // keeps its last value.
        if (key == "key_frame")
            result.keyframes.push_back(value == "1");
        else
            result.stream[key] = value;
    }
    return result;
}

// The size in bytes of each access unit ffprobe reads from the stream.
std::vector<std::size_t> packetSizes(const std::filesystem::path& path) {
    std::vector<std::size_t> sizes;
    std::istringstream lines(
        runCommand("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 '" + path.string() + "'"));
    // A line that is not a number makes stoul throw, which fails the test.
    for (std::string line; std::getline(lines, line);) sizes.push_back(std::stoul(line));
    return sizes;
}

// NAL unit types of an Annex-B unit; empty when anything but 4-byte start
// codes separates them.
std::vector<int> nalTypes(const Bytes& data) {
    std::vector<int> types;
    // The unit must open with 00 00 00 01 and hold at least one byte after it.
    if (data.size() < 5 || data[0] != 0 || data[1] != 0 || data[2] != 0 || data[3] != 1) return {};
    // Every 00 00 01 is taken as a start code, since H.264 emulation prevention keeps that pattern
    // out of NAL payloads.
    for (std::size_t i = 0; i + 3 <= data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (i == 0 || data[i - 1] != 0) return {};  // a 3-byte start code
            // A start code in the last three bytes has no header byte to read.
            if (i + 3 >= data.size()) return {};
            // The low five bits of the byte after the start code give the NAL type: for 00 00 00
            // 01 67 the match is at i = 1, and 0x67 & 0x1f = 7, a sequence parameter set.
            types.push_back(data[i + 3] & 0x1f);
        }
    }
    return types;
}

TEST(H264StreamTest, DecodesWithKeyframesWhereForcedOrDue) {
    struct Case {
        const char* name;
        int width, height;
        PixelFormat format;
        int outWidth, outHeight;
        const char* range;
        const char* matrix;
    };
    // A frame whose long edge is above maximumLongEdge is brought down to 640 on that edge, with
    // the short edge following the aspect ratio; 320 x 240 stays as it is. BGRA and yuv420f input
    // are expected out as full range, and yuv420v as video range.
    const Case cases[] = {
        {"BGRA scaled", 360, 780, PixelFormat::bgra, 294, 640, "pc", "smpte170m"},
        {"video range scaled", 780, 360, PixelFormat::yuv420v, 640, 294, "tv", "bt709"},
        {"full range as is", 320, 240, PixelFormat::yuv420f, 320, 240, "pc", "bt709"},
        {"BGRA as is", 320, 240, PixelFormat::bgra, 320, 240, "pc", "smpte170m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        H264Encoder::Settings settings;
        settings.fps = 30;
        settings.bitrateKbps = 2000;
        settings.maximumLongEdge = 640;
        settings.keyframeInterval = 10;
        Collector collector(settings);
        // Frame 15 is forced; all other keyframes come from the interval of 10.
        for (int i = 0; i < 30; ++i) collector.submit(test::busyFrame(c.width, c.height, c.format, i), 30, i == 15);
        const auto units = collector.finish();
        ASSERT_EQ(units.size(), 30u);

        // Keyframes at 0 and 10 come from the interval and 15 is forced. 25 shows the interval
        // counting again from the forced keyframe rather than producing one at 20.
        const std::set<int> expectedKeys{0, 10, 15, 25};
        for (int i = 0; i < 30; ++i) {
            const auto& unit = units[static_cast<std::size_t>(i)];
            const bool key = expectedKeys.count(i) > 0;
            EXPECT_EQ(unit.isKeyframe, key) << i;
            EXPECT_EQ(unit.hasParameterSets, key) << i;
            // Matches the timestamp Collector::submit derived for frame i at 30 fps.
            EXPECT_EQ(unit.ptsMs, static_cast<std::uint64_t>(i) * 1000 / 30);
            const auto types = nalTypes(*unit.annexB);
            ASSERT_FALSE(types.empty()) << "frame " << i << " is not in 4-byte start-code form";
            // NAL types 7 and 8 are the sequence and picture parameter sets; 5 is an IDR slice and
            // 1 a non-IDR slice.
            const auto sps = std::count(types.begin(), types.end(), 7);
            const auto pps = std::count(types.begin(), types.end(), 8);
            if (key) {
                EXPECT_EQ(sps, 1) << i;
                EXPECT_EQ(pps, 1) << i;
                // On a keyframe the parameter sets lead the unit, in that order.
                EXPECT_EQ(types[0], 7);
                EXPECT_EQ(types[1], 8);
                EXPECT_EQ(types.back(), 5);  // IDR slice
            } else {
                EXPECT_EQ(sps + pps, 0) << i;
                EXPECT_EQ(types.back(), 1);
            }
        }

        test::TempDir dir;
        const auto path = writeStream(dir, units);
        // A decoder independent of the encoder reads the bytes again, so the flags the encoder set
        // are checked against what the stream really contains.
        auto decoded = probe(path);
        auto& info = decoded.stream;
        EXPECT_EQ(info["codec_name"], "h264");
        EXPECT_EQ(info["profile"], "Main");
        EXPECT_EQ(info["width"], std::to_string(c.outWidth));
        EXPECT_EQ(info["height"], std::to_string(c.outHeight));
        // ffprobe names full-range 4:2:0 yuvj420p and video-range 4:2:0 yuv420p.
        EXPECT_EQ(info["pix_fmt"], std::string(c.range) == "pc" ? "yuvj420p" : "yuv420p");
        EXPECT_EQ(info["color_range"], c.range);
        EXPECT_EQ(info["color_space"], c.matrix);
        EXPECT_EQ(info["color_primaries"], "bt709");
        EXPECT_EQ(info["color_transfer"], "bt709");
        // Without B-frames, decode order is display order, so the decoded key_frame list lines up
        // with the submission index below.
        EXPECT_EQ(info["has_b_frames"], "0");

        const auto& keys = decoded.keyframes;
        // One key_frame entry per decoded frame means every unit must decode.
        ASSERT_EQ(keys.size(), 30u);
        for (int i = 0; i < 30; ++i) EXPECT_EQ(keys[static_cast<std::size_t>(i)], expectedKeys.count(i) > 0) << i;
    }
}

TEST(H264StreamTest, BitrateChangeMovesTheMeasuredRate) {
    constexpr int fps = 30;
    H264Encoder::Settings settings;
    settings.fps = fps;
    settings.bitrateKbps = 2500;
    settings.maximumLongEdge = 1920;
    Collector collector(settings);
    int index = 0;
    // Both phases use the same collector, whose frame count keeps the timestamps running on across
    // the change.
    auto phase = [&](int frames) {
        for (int i = 0; i < frames; ++i) collector.submit(test::busyFrame(640, 360, PixelFormat::yuv420f, index++), fps);
    };
    // Measured over the last three seconds of each setting, once the buffer
    // of one second has settled.
    phase(4 * fps);
    settings.bitrateKbps = 800;
    // The new rate is applied mid-session while frames keep their timeline.
    collector.encoder->update(settings);
    phase(4 * fps);
    const auto units = collector.finish();
    ASSERT_EQ(units.size(), 8u * fps);
    // Average bytes per frame times frames per second: 90 frames totalling 843,750 bytes give
    // 843,750 * 8 * 30 / 90 / 1000 = 2250 kbps.
    auto kbps = [&](int from, int to) {
        std::size_t bytes = 0;
        for (int i = from; i < to; ++i) bytes += units[static_cast<std::size_t>(i)].annexB->size();
        return static_cast<double>(bytes) * 8 * fps / (to - from) / 1000;
    };
    // Frames 30 to 119 are seconds 1 to 4 at 2500 kbps, and frames 150 to 239 are seconds 5 to 8
    // at 800 kbps; each skips the first second after a setting.
    const double before = kbps(fps, 4 * fps);
    const double after = kbps(5 * fps, 8 * fps);
    std::printf("measured %.0f kbps at 2500, %.0f kbps at 800\n", before, after);
    // Each rate may be off by up to 20 %.
    EXPECT_NEAR(before, 2500, 2500 * 0.2);
    EXPECT_NEAR(after, 800, 800 * 0.2);
}

// The rate is spent over time, whatever the expected frame rate or the
// number of frames: frames come thinned from a 60 Hz screen by the pacing,
// fewer than the frame rate asks for, and the frame rate may change while
// the session runs.
TEST(H264StreamTest, BitrateFollowsTimeNotFrameCount) {
    struct Case {
        int fpsBefore;  // 0: a fresh session
        int fps;
        double deliveredMs;  // frame spacing once `fps` is set
    };
    // Each case gives the configured rate and the rate at which frames arrive. {0, 8, 1000.0 /
    // 7.5} configures 8 fps but sends 7.5 frames a second; {8, 24, 1000.0 / 20} switches from 8 to
    // 24 fps while frames come 20 a second.
    const Case cases[] = {
        {0, 8, 1000.0 / 7.5}, {0, 24, 1000.0 / 15}, {0, 30, 1000.0 / 30},
        {8, 24, 1000.0 / 20}, {24, 8, 1000.0 / 7.5}, {8, 30, 1000.0 / 30},
    };
    constexpr int kbps = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE("fps " + std::to_string(c.fpsBefore) + " -> " + std::to_string(c.fps));
        H264Encoder::Settings settings;
        // A fresh session starts at the final rate; any other starts at fpsBefore and switches
        // after three seconds.
        settings.fps = c.fpsBefore > 0 ? c.fpsBefore : c.fps;
        settings.bitrateKbps = kbps;
        Collector collector(settings);
        int index = 0;
        double ms = 0;
        auto run = [&](double seconds, double spacingMs) {
            // ms is shared by every call, so the second run continues the clock of the first.
            // Timestamps are truncated to whole milliseconds, so a spacing of 133.33 gives 0, 133,
            // 266, 400 and so on.
            for (const double end = ms + seconds * 1000; ms < end; ms += spacingMs)
                collector.submitAt(test::busyFrame(640, 360, PixelFormat::yuv420f, index++), static_cast<std::uint64_t>(ms));
        };
        if (c.fpsBefore > 0) {
            run(3, 1000.0 / c.fpsBefore);
            settings.fps = c.fps;
            collector.encoder->update(settings);
        }
        // The measured span starts at the first frame sent under the final setting.
        const std::size_t from = static_cast<std::size_t>(index);
        const double fromMs = ms;
        run(4, c.deliveredMs);
        const auto units = collector.finish();

        test::TempDir dir;
        const auto sizes = packetSizes(writeStream(dir, units));
        // ffprobe must see one packet per unit.
        ASSERT_EQ(sizes.size(), units.size());
        // Each frame stands for the time since the one before it.
        std::size_t bytes = 0;
        // The first frame of the span is left out because its interval lies before fromMs. The
        // bytes of the other frames are divided by the time from the first timestamp to the last.
        for (std::size_t i = from + 1; i < sizes.size(); ++i) bytes += sizes[i];
        const double seconds = static_cast<double>(units.back().ptsMs - units[from].ptsMs) / 1000;
        // Bits over seconds gives bps, divided by 1000 for kbps; the tolerance is 15 %.
        const double measured = static_cast<double>(bytes) * 8 / seconds / 1000;
        std::printf("fps %d -> %d, %.1f frames/s: %.0f kbps\n", c.fpsBefore, c.fps, 1000 / c.deliveredMs, measured);
        EXPECT_NEAR(measured, kbps, kbps * 0.15) << "since " << fromMs << " ms";
    }
}

}  // namespace
}  // namespace tabloom
