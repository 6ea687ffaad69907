// Process against process, the comparison a user would make: tabloom_broadcast
// grabbing a 2560x1440 Xvfb screen, against `ffmpeg -f x11grab` of the same
// screen, both scaled to 1920x1080 and encoded with the same x264 settings at
// 30 frames per second and 4000 kbps, on three screens: one where everything
// moves, one where a 400x300 picture moves over the still root (a card table,
// where cards and chips change in regions) and a still one (Xvfb's root
// pattern, nothing drawn). For each: CPU time of the process (user plus
// system, from wait4) per emitted frame, the delivered frame rate (over the
// presentation times) and the bitrate. Targets: ours at most 0.65 times
// ffmpeg's CPU per frame where everything moves, at most 0.3 times where a
// part moves and on the still screen, at the frame rate and bitrate asked
// for. A last run reports the delivered frame rate of the test pattern at
// control fps 30.
//
// TABLOOM_BENCH_OTHER_BROADCAST=PATH adds the three screens' rows for another
// build's tabloom_broadcast, for a comparison within one run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/LoopbackProtocol.h"
#include "support/BroadcastBundle.h"
#include "support/LoopbackListener.h"
#include "support/TestFrames.h"
#include "support/XvfbServer.h"

namespace {

using namespace tabloom;

constexpr int screenWidth = 2560;
constexpr int screenHeight = 1440;
constexpr int fps = 30;
constexpr int kbps = 4000;
constexpr double seconds = 20;

double cpuSeconds(const rusage& usage) {
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

// What a run's screen shows.
enum class Motion { whole, part, still };

const char* motionName(Motion motion) {
    switch (motion) {
        case Motion::whole: return "";
        case Motion::part: return "PartlyMoving";
        case Motion::still: return "Still";
    }
    return "";
}

// Paints the screen 60 times a second. Everything: scrolling bands and
// textured tiles that travel, so that the encoder has work and the bitrate
// can be spent. A part: a textured 400x300 picture that travels over the
// root's own pattern, the place it left given back to the root.
class ScreenPainter {
public:
    ScreenPainter(const std::string& display, Motion motion)
        : thread_([this, display, motion] { run(display, motion); }) {}
    ~ScreenPainter() {
        stop_ = true;
        thread_.join();
    }

private:
    static std::vector<std::uint8_t> tileBytes(int width, int height, int index) {
        const auto frame = test::busyFrame(width, height, plat::PixelFormat::bgra, index);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        for (int y = 0; y < height; ++y)
            std::copy_n(frame->plane(0) + static_cast<std::ptrdiff_t>(y) * frame->stride(0), width * 4,
                        bytes.data() + static_cast<std::ptrdiff_t>(y) * width * 4);
        return bytes;
    }

    // Rows small enough for a request without BIG-REQUESTS.
    static void put(xcb_connection_t* c, const xcb_screen_t* screen, xcb_gcontext_t gc, const std::vector<std::uint8_t>& bytes,
                    int width, int height, int x, int y) {
        constexpr int rows = 32;
        for (int top = 0; top < height; top += rows) {
            const int n = std::min(rows, height - top);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, gc, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(n), static_cast<std::int16_t>(x), static_cast<std::int16_t>(y + top), 0,
                          screen->root_depth, static_cast<std::uint32_t>(width * n * 4),
                          bytes.data() + static_cast<std::ptrdiff_t>(top) * width * 4);
        }
    }

    void run(const std::string& display, Motion motion) {
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c) != 0) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t root = screen->root;
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, root, 0, nullptr);
        const bool whole = motion == Motion::whole;
        const int tileWidth = whole ? 480 : 400;
        const int tileHeight = whole ? 480 : 300;
        std::vector<std::vector<std::uint8_t>> tiles;
        for (int i = 0; i < 8; ++i) tiles.push_back(tileBytes(tileWidth, tileHeight, i * 3));
        auto next = std::chrono::steady_clock::now();
        int lastX = -1;
        int lastY = -1;
        for (int step = 0; !stop_; ++step) {
            if (whole) {
                constexpr int bands = 24;
                const int band = screenHeight / bands;
                for (int i = 0; i < bands; ++i) {
                    const std::uint32_t colour =
                        0x203040u + static_cast<std::uint32_t>(((i + step) * 2654435761u) & 0x7f7f7f);
                    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
                    const xcb_rectangle_t r{0, static_cast<std::int16_t>(i * band), screenWidth,
                                            static_cast<std::uint16_t>(band)};
                    xcb_poly_fill_rectangle(c, root, gc, 1, &r);
                }
                for (int t = 0; t < 4; ++t) {
                    const int x = (step * 7 + t * 600) % (screenWidth - tileWidth);
                    const int y = (step * 5 + t * 300) % (screenHeight - tileHeight);
                    put(c, screen, gc, tiles[static_cast<std::size_t>((step + t) % 8)], tileWidth, tileHeight, x, y);
                }
            } else {
                const int x = 200 + (step * 7) % 1600;
                const int y = 150 + (step * 5) % 900;
                if (lastX >= 0) {
                    xcb_clear_area(c, 0, root, static_cast<std::int16_t>(lastX), static_cast<std::int16_t>(lastY),
                                   static_cast<std::uint16_t>(tileWidth), static_cast<std::uint16_t>(tileHeight));
                }
                put(c, screen, gc, tiles[static_cast<std::size_t>(step % 8)], tileWidth, tileHeight, x, y);
                lastX = x;
                lastY = y;
            }
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
        xcb_disconnect(c);
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

bool readAll(int fd, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Run {
    double cpu = 0;
    std::size_t frames = 0;
    double spanSeconds = 0;  // first to last presentation time
    std::size_t bytes = 0;
};

void report(benchmark::State& state, const Run& run) {
    state.counters["cpu_ms_per_frame"] = run.frames > 0 ? run.cpu * 1000 / static_cast<double>(run.frames) : 0;
    state.counters["fps"] = run.spanSeconds > 0 ? static_cast<double>(run.frames - 1) / run.spanSeconds : 0;
    state.counters["kbps"] = run.spanSeconds > 0 ? static_cast<double>(run.bytes) * 8 / run.spanSeconds / 1000 : 0;
    state.counters["frames"] = static_cast<double>(run.frames);
}

// tabloom_broadcast (`program`) with `sourceArgs`, fed one enabling control, for `seconds`.
Run runOurs(const std::vector<std::string>& sourceArgs, const std::string& program = test::builtBroadcast()) {
    Run result;
    char pattern[] = "/tmp/tabloom-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    const auto [listener, port] = test::listenOnLoopback();
    const auto bundle = test::writeBroadcastBundle(dir / "bundle", port);

    const pid_t pid = test::spawnBroadcast(dir, bundle, sourceArgs, program);
    pollfd waiting{listener, POLLIN, 0};
    const int connection = ::poll(&waiting, 1, 30000) == 1 ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    if (connection >= 0) {
        EncoderControl control;
        control.enabled = true;
        control.stop = false;
        control.fps = fps;
        control.bitrateKbps = kbps;
        control.keyframeInterval = 2 * fps;
        const Bytes header = control.header().encoded();
        [[maybe_unused]] auto written = ::write(connection, header.data(), header.size());
        Bytes head(PacketHeader::size);
        Bytes payload;
        std::uint64_t firstMs = 0;
        std::uint64_t lastMs = 0;
        while (readAll(connection, head.data(), head.size())) {
            const auto packet = PacketHeader::decode(head);
            if (!packet) break;
            payload.resize(packet->payloadLength);
            if (!readAll(connection, payload.data(), payload.size())) break;
            if (result.frames == 0) firstMs = packet->timestampMs;
            lastMs = packet->timestampMs;
            ++result.frames;
            if (result.frames > 1) result.bytes += payload.size() - VideoSampleHeader::size;
            if (static_cast<double>(lastMs - firstMs) / 1000 >= seconds) break;
        }
        result.spanSeconds = static_cast<double>(lastMs - firstMs) / 1000;
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    result.cpu = cpuSeconds(usage);
    if (connection >= 0) ::close(connection);
    ::close(listener);
    std::filesystem::remove_all(dir);
    return result;
}

// The screen of a run, painted or left still.
struct Screen {
    explicit Screen(Motion motion)
        : server(std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24") {
        if (motion != Motion::still && !server.display().empty())
            painter = std::make_unique<ScreenPainter>(server.display(), motion);
    }
    test::XvfbServer server;
    std::unique_ptr<ScreenPainter> painter;
};

void runBroadcast(benchmark::State& state, Motion motion, const std::string& program) {
    const Screen screen(motion);
    if (screen.server.display().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    for (auto _ : state) {
        const Run run = runOurs({"--source", "x11", "--display", screen.server.display()}, program);
        if (run.frames < 2) {
            state.SkipWithError("tabloom_broadcast delivered nothing");
            return;
        }
        report(state, run);
    }
}

void runFfmpeg(benchmark::State& state, Motion motion) {
    const Screen screen(motion);
    if (screen.server.display().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    char pattern[] = "/tmp/tabloom-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    const auto out = dir / "out.mkv";
    // Our settings: ultrafast with CABAC, zero latency (four slice threads),
    // Main, ABR with a one-second VBV, keyframes every 2 s, no scene cuts;
    // full-range BT.601 from RGB, scaled to 1920x1080.
    const std::vector<std::string> args = {
        "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "x11grab", "-framerate",
        std::to_string(fps), "-video_size", std::to_string(screenWidth) + "x" + std::to_string(screenHeight), "-i",
        screen.server.display(), "-t", std::to_string(seconds + 1), "-vf", "scale=1920:1080,format=yuvj420p", "-c:v",
        "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-profile:v", "main", "-x264-params",
        "cabac=1:scenecut=0:keyint=" + std::to_string(2 * fps), "-threads", "4", "-b:v", std::to_string(kbps) + "k",
        "-maxrate", std::to_string(kbps) + "k", "-bufsize", std::to_string(kbps) + "k", "-y", out.string()};
    for (auto _ : state) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execvp("ffmpeg", argv.data());
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        Run run;
        run.cpu = cpuSeconds(usage);
        // Presentation times and sizes of the packets, as ffprobe reads them.
        const auto listing = dir / "packets.csv";
        const std::string probe = "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,size -of csv=p=0 '" +
                                  out.string() + "' > '" + listing.string() + "'";
        if (std::system(probe.c_str()) != 0) {
            state.SkipWithError("ffprobe failed");
            break;
        }
        std::istringstream lines(slurp(listing));
        double first = 0;
        double last = 0;
        for (std::string line; std::getline(lines, line);) {
            const auto comma = line.find(',');
            if (comma == std::string::npos) continue;
            const double pts = std::stod(line.substr(0, comma));
            if (run.frames == 0) first = pts;
            last = pts;
            if (run.frames > 0) run.bytes += std::stoul(line.substr(comma + 1));
            ++run.frames;
        }
        run.spanSeconds = last - first;
        report(state, run);
    }
    std::filesystem::remove_all(dir);
}



// The delivered frame rate of the test pattern (60 Hz) at control fps 30.
void BM_TestPatternAtFps30(benchmark::State& state) {
    for (auto _ : state) {
        const Run run = runOurs({"--source", "pattern", "--size", "1170x2532"});
        if (run.frames < 2) {
            state.SkipWithError("tabloom_broadcast delivered nothing");
            return;
        }
        report(state, run);
    }
}

BENCHMARK(BM_TestPatternAtFps30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void add(const std::string& name, std::function<void(benchmark::State&)> body) {
    benchmark::RegisterBenchmark(name.c_str(), std::move(body))->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    // Rows of one screen side by side: ours, the other build's, ffmpeg's.
    const char* other = std::getenv("TABLOOM_BENCH_OTHER_BROADCAST");
    for (const Motion motion : {Motion::whole, Motion::part, Motion::still}) {
        const std::string screen = std::string(motionName(motion)) + "Xvfb";
        add("BM_OursOn" + screen,
            [motion](benchmark::State& state) { runBroadcast(state, motion, test::builtBroadcast()); });
        if (other != nullptr && *other != '\0') {
            add("BM_OtherOn" + screen, [motion, program = std::string(other)](benchmark::State& state) {
                runBroadcast(state, motion, program);
            });
        }
        add("BM_FfmpegOn" + screen, [motion](benchmark::State& state) { runFfmpeg(state, motion); });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
