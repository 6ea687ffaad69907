// A still screen reaches the decoder as sharp as x264 makes it when it is fed
// every frame: the session repeats a still picture in a few bytes only once
// x264 has sharpened it, and keyframes on a still screen get the rate buffer
// the still time refilled. Each row runs the same pictures through the
// session twice, handing in the very buffer again for a still screen (as the
// capture does) and a fresh copy of it every frame (x264 alone, with the same
// settings and rate rule), and decodes both with ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/ManualScheduler.h"
#include "platform/video/CompressionSession.h"
#include "platform/video/PixelTransfer.h"
#include "support/Slurp.h"
#include "support/TempDir.h"
#include "support/TestFrames.h"

namespace tabloom::plat {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

constexpr int stillFps = 30;
constexpr int stillKbps = 4000;
constexpr int stillKeyInterval = 60;

struct StillScreenRow {
    const char* name;
    int sourceWidth, sourceHeight;  // the screen, scaled to the encoder's size
    int width, height;
    int movingFrames;  // pages that change every frame, from frame 0
    int frames;
    std::vector<int> askedKeyFrames;
};

struct StillScreenRun {
    std::size_t repeats = 0;  // units of one slice: x264 cuts its pictures in four
    std::vector<bool> keyFrames;
    std::vector<std::size_t> bytes;
    std::vector<double> psnr;  // luma, decoded against the encoder's input
    std::string errors;
};

double lumaPsnr(const char* decoded, const PixelBuffer& source) {
    double squares = 0;
    for (int y = 0; y < source.height(); ++y) {
        const auto* row = source.plane(0) + static_cast<std::ptrdiff_t>(y) * source.stride(0);
        const auto* out = reinterpret_cast<const std::uint8_t*>(decoded) + static_cast<std::ptrdiff_t>(y) * source.width();
        std::int64_t sum = 0;
        for (int x = 0; x < source.width(); ++x) {
            const int d = int{out[x]} - int{row[x]};
            sum += d * d;
        }
        squares += static_cast<double>(sum);
    }
    const double mse = std::max(squares / (static_cast<double>(source.width()) * source.height()), 1e-4);
    return 10 * std::log10(255.0 * 255.0 / mse);
}

// The row's moving pictures, scaled to the encoder's size; the last one
// stands still.
std::vector<PixelBufferPtr> stillScreenPictures(const StillScreenRow& row) {
    PixelTransfer transfer;
    std::vector<PixelBufferPtr> pictures;
    for (int i = 0; i < std::max(1, row.movingFrames); ++i) {
        auto out = PixelBuffer::create(row.width, row.height, PixelFormat::yuv420f);
        EXPECT_EQ(transfer.scale(*test::textScreen(row.sourceWidth, row.sourceHeight, i), *out), PixelStatus::ok);
        pictures.push_back(std::move(out));
    }
    return pictures;
}

// `alone`: every frame is a buffer of its own, so x264 encodes every one.
StillScreenRun runStillScreen(const StillScreenRow& row, const std::vector<PixelBufferPtr>& pictures, bool alone) {
    ManualScheduler scheduler;
    auto [status, session] = CompressionSession::create(row.width, row.height, scheduler.makeQueue("out"));
    EXPECT_EQ(status, CompressionStatus::ok);
    session->setProperty(CompressionProperty::realTime, true);
    session->setProperty(CompressionProperty::averageBitRate, std::int64_t{stillKbps * 1000});
    session->setProperty(CompressionProperty::expectedFrameRate, std::int64_t{stillFps});
    session->setProperty(CompressionProperty::maxKeyFrameInterval, std::int64_t{stillKeyInterval});

    PixelTransfer transfer;
    auto copyOf = [&](const PixelBuffer& source) {
        auto out = PixelBuffer::create(row.width, row.height, PixelFormat::yuv420f);
        EXPECT_EQ(transfer.scale(source, *out), PixelStatus::ok);
        return out;
    };
    test::TempDir dir;
    const auto stream = dir.path() / "video.h264", errors = dir.path() / "errors";
    std::ofstream file(stream, std::ios::binary);
    auto write = [&](const Bytes& nal) {
        static constexpr char startCode[] = {0, 0, 0, 1};
        file.write(startCode, 4);
        file.write(reinterpret_cast<const char*>(nal.data()), static_cast<std::streamsize>(nal.size()));
    };

    StillScreenRun run;
    std::vector<PixelBufferPtr> sources;
    PixelBufferPtr frame;
    for (int i = 0; i < row.frames; ++i) {
        if (static_cast<std::size_t>(i) < pictures.size())
            frame = pictures[static_cast<std::size_t>(i)];
        else if (alone)
            frame = copyOf(*frame);
        sources.push_back(frame);
        const bool asked = std::count(row.askedKeyFrames.begin(), row.askedKeyFrames.end(), i) > 0;
        session->encodeFrame(frame, MediaTime::fromMilliseconds(i * 1000 / stillFps), asked,
                             [&](int s, std::uint32_t, std::shared_ptr<const CompressedSample> sample) {
                                 ASSERT_EQ(s, CompressionStatus::ok);
                                 ASSERT_TRUE(sample);
                                 const bool key = !sample->notSync.value_or(false);
                                 const auto& data = sample->data;
                                 run.repeats += data.size() > 4 && ((std::size_t{data[0]} << 24) | (std::size_t{data[1]} << 16) |
                                                                    (std::size_t{data[2]} << 8) | data[3]) + 4 == data.size();
                                 run.keyFrames.push_back(key);
                                 run.bytes.push_back(sample->data.size());
                                 if (key)
                                     for (const auto& set : sample->formatDescription->parameterSets) write(set);
                                 for (std::size_t at = 0; at + 4 <= data.size();) {
                                     const std::size_t length = (std::size_t{data[at]} << 24) | (std::size_t{data[at + 1]} << 16) |
                                                                (std::size_t{data[at + 2]} << 8) | data[at + 3];
                                     write(Bytes(data.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                                 data.begin() + static_cast<std::ptrdiff_t>(at + 4 + length)));
                                     at += 4 + length;
                                 }
                             });
        scheduler.runUntilIdle();
    }
    file.close();

    // Read as ffmpeg writes it, a picture at a time: the pictures of a row
    // would take hundreds of megabytes.
    const std::string command = "ffmpeg -v error -nostdin -err_detect explode -f h264 -i '" + stream.string() +
                                "' -f rawvideo -pix_fmt gray - 2>'" + errors.string() + "'";
    FILE* decoder = popen(command.c_str(), "r");
    std::vector<char> picture(static_cast<std::size_t>(row.width) * static_cast<std::size_t>(row.height));
    while (decoder && run.psnr.size() < sources.size() && std::fread(picture.data(), 1, picture.size(), decoder) == picture.size())
        run.psnr.push_back(lumaPsnr(picture.data(), *sources[run.psnr.size()]));
    if (!decoder || pclose(decoder) != 0) run.errors = "ffmpeg failed. ";
    run.errors += test::slurp(errors);
    return run;
}

// The frames after which the picture stands still, one that x264 then goes
// on sharpening: the last moving one, and every keyframe.
std::vector<int> stillChanges(const StillScreenRow& row, const StillScreenRun& reference) {
    std::vector<int> changes{std::max(1, row.movingFrames) - 1};
    for (int i = std::max(1, row.movingFrames); i < row.frames; ++i)
        if (reference.keyFrames[static_cast<std::size_t>(i)]) changes.push_back(i);
    return changes;
}

TEST(StillScreenSharpness, AsSharpAsX264AloneASecondAfterEachChangeAndKeyframesAsLarge) {
    std::vector<StillScreenRow> rows = {
        {"720p still text", 1280, 720, 1280, 720, 0, 96, {}},
        {"720p movement, then still", 1280, 720, 1280, 720, 20, 72, {}},
        {"720p asked-for keyframes on a still screen", 1280, 720, 1280, 720, 0, 140, {40, 75, 100}},
    };
    // The same rules at the size of a large screen; left out under a
    // sanitizer, where the pixel loops here take most of a minute.
    if (!sanitized) {
        rows.push_back({"2560x1440 scaled to 1080p, still, keyframes asked for", 2560, 1440, 1920, 1080, 0, 132, {75, 100}});
        rows.push_back({"2560x1440 scaled to 1080p, movement, then still", 2560, 1440, 1920, 1080, 12, 66, {}});
    }
    const std::size_t second = stillFps;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // x264's slice threads share out the bits as they go, so two runs of
        // x264 alone differ by a dB or two where it sharpens fast: ours is
        // held to the duller of two.
        const auto pictures = stillScreenPictures(row);
        const StillScreenRun alone = runStillScreen(row, pictures, true), alone2 = runStillScreen(row, pictures, true);
        const StillScreenRun ours = runStillScreen(row, pictures, false);
        ASSERT_EQ(alone.errors, "");
        ASSERT_EQ(alone2.errors, "");
        ASSERT_EQ(ours.errors, "");
        const auto frames = static_cast<std::size_t>(row.frames);
        ASSERT_EQ(alone.psnr.size(), frames);
        ASSERT_EQ(alone2.psnr.size(), frames);
        ASSERT_EQ(ours.psnr.size(), frames);
        ASSERT_EQ(ours.keyFrames, alone.keyFrames);

        std::printf("%s\n", row.name);
        for (std::size_t i = 0; i < frames; ++i) {
            if (!alone.keyFrames[i]) continue;
            std::printf("  keyframe %3zu: %7zu bytes %5.1f dB, x264 alone %7zu bytes %5.1f dB\n", i, ours.bytes[i],
                        ours.psnr[i], alone.bytes[i], alone.psnr[i]);
            EXPECT_GE(ours.bytes[i] * 2, alone.bytes[i]) << "keyframe " << i;
        }
        const auto changes = stillChanges(row, alone);
        for (std::size_t c = 0; c < changes.size(); ++c) {
            const auto change = static_cast<std::size_t>(changes[c]);
            const std::size_t from = change + second;
            const std::size_t to = c + 1 < changes.size() ? static_cast<std::size_t>(changes[c + 1]) : frames;
            if (from >= to) continue;
            const double worst = *std::min_element(ours.psnr.begin() + static_cast<std::ptrdiff_t>(from),
                                                   ours.psnr.begin() + static_cast<std::ptrdiff_t>(to));
            const double reference = std::min(alone.psnr[from], alone2.psnr[from]);
            std::printf("  still after frame %3zu: %5.1f dB from 1 s on, x264 alone %5.1f and %5.1f dB at 1 s\n", change,
                        worst, alone.psnr[from], alone2.psnr[from]);
            EXPECT_GE(worst, reference - 1.0) << "1 s after frame " << change;
        }
        std::printf("  %zu of %zu frames repeated\n", ours.repeats, frames);
    }
}

}  // namespace
}  // namespace tabloom::plat
