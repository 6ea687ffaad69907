// Per-frame CPU cost of the capture path's conversion, scaling and encoding
// (1170x2532 BGRA in, 886x1918 H.264 out), side by side with the ffmpeg
// command line doing the same work from the same raw frames. CPU time is
// user plus system time of every thread (ours) or of the child (ffmpeg).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "broadcast/H264Encoder.h"
#include "platform/video/PixelTransfer.h"
#include "support/TestFrames.h"

namespace {

using namespace tabloom;

// The output is about 0.757 of the source on each side (1170 to 886, 2532 to 1918), which keeps
// the aspect ratio. Its long edge, 1918, stays within the maximumLongEdge of 1920 that
// BM_OurPipeline sets.
constexpr int sourceWidth = 1170;
constexpr int sourceHeight = 2532;
constexpr int outWidth = 886;
constexpr int outHeight = 1918;
constexpr int fps = 30;
constexpr int bitrateKbps = 4000;
constexpr int distinctFrames = 30;
// 30 distinct frames times 8 loops gives 240 frames a run, eight seconds at 30 fps. ffmpeg's
// -stream_loop of loops - 1, that is 7, replays the 30-frame file to the same 240.
constexpr int loops = 8;  // frames per run: distinctFrames x loops
constexpr int framesPerRun = distinctFrames * loops;

// Sums user and system time. RUSAGE_SELF covers every thread of this process, and RUSAGE_CHILDREN
// covers children already waited for. Callers use only the difference of two readings.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    // For example, tv_sec 2 and tv_usec 500000 give 2.5 seconds.
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A phone-game screen in motion: flat panels, text-like detail and a few
// regions that change every frame, over a slowly scrolling gradient.
plat::PixelBufferPtr screenFrame(int index) {
    auto frame = plat::PixelBuffer::create(sourceWidth, sourceHeight, plat::PixelFormat::bgra);
    for (int y = 0; y < sourceHeight; ++y) {
        auto* row = frame->plane(0) + static_cast<std::ptrdiff_t>(y) * frame->stride(0);
        for (int x = 0; x < sourceWidth; ++x) {
            // Cells are 48 pixels square and slide 4 pixels left a frame, so after 12 frames the
            // grid has moved one whole cell.
            const int cellX = (x + 4 * index) / 48;
            const int cellY = y / 48;
            // The low three bits of the cell hash pick its kind: 0 for changing detail (one cell
            // in eight), 1 or 2 for text (two in eight), 3 for a flat panel (one in eight), and 4
            // to 7 for the bare gradient (half the cells).
            const std::uint32_t cell = test::mixBits(static_cast<std::uint32_t>(cellX * 7919 + cellY * 104729));
            // The casts wrap modulo 256. g reaches 2531 / 12 = 210 and r reaches 1169 / 6 = 194,
            // so neither of those wraps.
            std::uint8_t b = static_cast<std::uint8_t>((x + y + index * 2) / 8);
            std::uint8_t g = static_cast<std::uint8_t>(y / 12);
            std::uint8_t r = static_cast<std::uint8_t>(x / 6);
            switch (cell & 7) {
                case 0:  // changing detail
                    // The grey value is hashed per 2x2 block together with the frame index, so
                    // these cells change in every frame.
                    b = g = r = static_cast<std::uint8_t>(test::mixBits(static_cast<std::uint32_t>((x / 2) * 31 + (y / 2) * 4099 + index * 65537)));
                    break;
                case 1:
                case 2:  // text-like strokes on a panel
                    // A pixel is dark (20) where (x/3 + y/5) mod 7 is 0 and light (230) elsewhere.
                    b = g = r = ((x / 3 + y / 5) % 7 == 0) ? 20 : 230;
                    break;
                case 3:  // flat panel
                    // The colour comes from the upper bytes of the cell hash, so it stays the same
                    // across the whole cell.
                    b = static_cast<std::uint8_t>(cell >> 24);
                    g = static_cast<std::uint8_t>(cell >> 16);
                    r = static_cast<std::uint8_t>(cell >> 8);
                    break;
                default: break;
            }
            row[4 * x] = b;
            row[4 * x + 1] = g;
            row[4 * x + 2] = r;
            row[4 * x + 3] = 255;
        }
    }
    return frame;
}

// Built once on the first call, as a function-local static. BM_ScaleAndConvert makes that call
// before its timed loop. The frames hold at least 30 x 1170 x 2532 x 4 bytes, about 355 MB.
const std::vector<plat::PixelBufferPtr>& frames() {
    static const auto all = [] {
        std::vector<plat::PixelBufferPtr> v;
        for (int i = 0; i < distinctFrames; ++i) v.push_back(screenFrame(i));
        return v;
    }();
    return all;
}

// Set by BM_OurPipeline and read by BM_FfmpegPipeline for the ratio. It stays 0, and the ratio is
// left out, when BM_OurPipeline has not run first.
double ourCpuMsPerFrame = 0;

void BM_ScaleAndConvert(benchmark::State& state) {
    auto destination = plat::PixelBuffer::create(outWidth, outHeight, plat::PixelFormat::yuv420f);
    plat::PixelTransfer transfer;
    const auto& source = frames();
    int n = 0;
    for (auto _ : state) {
        // Cycles through all 30 sources rather than scaling one frame again and again.
        transfer.scale(*source[static_cast<std::size_t>(n++ % distinctFrames)], *destination);
        benchmark::DoNotOptimize(destination->plane(0));
    }
}
BENCHMARK(BM_ScaleAndConvert)->Unit(benchmark::kMillisecond);

void BM_OurPipeline(benchmark::State& state) {
    H264Encoder::Settings settings;
    settings.fps = fps;
    settings.bitrateKbps = bitrateKbps;
    settings.maximumLongEdge = 1920;
    // 60 frames, two seconds, matching keyint in the ffmpeg command.
    settings.keyframeInterval = 2 * fps;
    const auto& source = frames();
    for (auto _ : state) {
        auto encoder = std::make_shared<H264Encoder>(settings);
        std::mutex mutex;
        std::condition_variable changed;
        int delivered = 0;
        std::size_t bytes = 0;
        std::vector<std::chrono::steady_clock::time_point> submitted(framesPerRun);
        double latencySum = 0;
        // Pairs each unit with submitted[delivered], so it counts on one unit a frame, delivered
        // in submission order. The lock guards state shared with the submitting loop.
        encoder->onEncoded = [&](const EncodedAccessUnit& unit) {
            std::lock_guard lock(mutex);
            latencySum += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                    submitted[static_cast<std::size_t>(delivered)])
                              .count();
            ++delivered;
            bytes += unit.annexB->size();
            changed.notify_all();
        };
        // Taken after the encoder is built, so construction on this thread falls outside the
        // measure.
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        for (int i = 0; i < framesPerRun; ++i) {
            {
                std::unique_lock lock(mutex);
                // Keeps at most three frames in flight. For i = 5 the loop waits until 3 units are
                // back, so frames 3, 4 and 5 are outstanding.
                changed.wait(lock, [&] { return delivered >= i - 2; });
            }
            // Integer milliseconds: frame 1 is at 33, frame 2 at 66, frame 3 at 100.
            const auto ms = static_cast<std::uint64_t>(i) * 1000 / fps;
            {
                std::lock_guard lock(mutex);
                submitted[static_cast<std::size_t>(i)] = std::chrono::steady_clock::now();
            }
            encoder->encode(source[static_cast<std::size_t>(i % distinctFrames)],
                            plat::MediaTime::fromMilliseconds(static_cast<std::int64_t>(ms)), ms, 0, false);
        }
        {
            std::unique_lock lock(mutex);
            // Waits for all 240 units so the CPU reading includes the encoder's tail.
            changed.wait(lock, [&] { return delivered >= framesPerRun; });
        }
        const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
        ourCpuMsPerFrame = cpu * 1000 / framesPerRun;
        state.counters["cpu_ms_per_frame"] = ourCpuMsPerFrame;
        // Bits over the run's eight seconds. For example, 4,000,000 bytes gives 32,000,000 bits /
        // 8 s / 1000 = 4000 kbps.
        state.counters["kbps"] = static_cast<double>(bytes) * 8 * fps / framesPerRun / 1000;
        // From handing a frame over to its access unit, scaling included.
        state.counters["latency_ms"] = latencySum / framesPerRun;
        // Called while the locals the callback refers to by reference are still alive.
        encoder->invalidate();
    }
}
BENCHMARK(BM_OurPipeline)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegPipeline(benchmark::State& state) {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/tabloom-bench-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::filesystem::path raw = std::filesystem::path(dir) / "frames.bgra";
    {
        // Writes 1170 x 4 = 4680 bytes per row and leaves out any stride padding, giving the tight
        // rawvideo layout that -s describes.
        std::ofstream file(raw, std::ios::binary);
        for (const auto& frame : frames())
            for (int y = 0; y < sourceHeight; ++y)
                file.write(reinterpret_cast<const char*>(frame->plane(0) + static_cast<std::ptrdiff_t>(y) * frame->stride(0)),
                           sourceWidth * 4);
    }
    // Same encoder settings as ours: ultrafast with CABAC, zero latency, Main,
    // ABR with a one-second VBV, keyframes every 2 s, no scene cuts, four
    // slice threads.
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -f rawvideo -pix_fmt bgra -s " + std::to_string(sourceWidth) + "x" +
        std::to_string(sourceHeight) + " -r " + std::to_string(fps) + " -stream_loop " + std::to_string(loops - 1) +
        " -i '" + raw.string() + "' -vf scale=" + std::to_string(outWidth) + ":" + std::to_string(outHeight) +
        ",format=yuvj420p -c:v libx264 -preset ultrafast -tune zerolatency -profile:v main -x264-params "
        "cabac=1:scenecut=0:keyint=" + std::to_string(2 * fps) + " -threads 4 -b:v " + std::to_string(bitrateKbps) +
        "k -maxrate " + std::to_string(bitrateKbps) + "k -bufsize " + std::to_string(bitrateKbps) +
        "k -f h264 -y '" + (std::filesystem::path(dir) / "out.h264").string() + "'";
    for (auto _ : state) {
        // std::system waits for its child, so the difference covers the shell and ffmpeg once they
        // have exited.
        const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
        const int status = std::system(command.c_str());
        const double cpu = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
        if (status != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        const double ffmpegCpuMsPerFrame = cpu * 1000 / framesPerRun;
        state.counters["cpu_ms_per_frame"] = ffmpegCpuMsPerFrame;
        const auto outBytes = std::filesystem::file_size(std::filesystem::path(dir) / "out.h264");
        state.counters["kbps"] = static_cast<double>(outBytes) * 8 * fps / framesPerRun / 1000;
        // A ratio above 1 means our pipeline spends more CPU per frame than ffmpeg.
        if (ourCpuMsPerFrame > 0) state.counters["ours_over_ffmpeg"] = ourCpuMsPerFrame / ffmpegCpuMsPerFrame;
    }
    // Removes the raw frames and the output file.
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FfmpegPipeline)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
