// The portal source of tabloom_broadcast under a real xdg-desktop-portal and
// a real PipeWire, with the stand-in ScreenCast backend serving the screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <iostream>
#include <mutex>

#include "link/FrameReceiver.h"
#include "link/LoopbackVideoSample.h"
#include "platform/capture/ScreenShareToken.h"
#include "support/PortalStack.h"
#include "support/Slurp.h"
#include "support/SpawnedProgram.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;

// What reaches the application's end of the loopback link.
struct Received {
    // Guards samples; changed is notified after every push.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<LoopbackVideoSample> samples;

    // Takes the lock, so it must not be called while the mutex is already held.
    std::size_t count() {
        std::lock_guard lock(mutex);
        return samples.size();
    }
};

// The video target handed to the receiver: it keeps every sample it is given in the shared
// Received.
class Collecting final : public VideoUplink {
public:
    explicit Collecting(std::shared_ptr<Received> received) : received_(std::move(received)) {}
    // The lock is released before notify_all, so woken waiters do not block on it at once.
    void submit(LoopbackVideoSample sample) override {
        {
            std::lock_guard lock(received_->mutex);
            received_->samples.push_back(std::move(sample));
        }
        received_->changed.notify_all();
    }
    // Stats and stale-HUD notices do not matter to these tests, so they are empty.
    UplinkStats statsSnapshot() override { return {}; }
    void noteStaleHUD() override {}

private:
    std::shared_ptr<Received> received_;
};

// Set in the encoder control and printed next to the measured rate in the kept-choice test; no
// test asserts the rate against it.
constexpr int requestedFps = 30;

// The application's side: a frame receiver asking for frames at requestedFps.
struct Application {
    std::shared_ptr<Received> received = std::make_shared<Received>();
    std::shared_ptr<FrameReceiver> receiver;

    // Starts the receiver, then gives it the collecting target and an enabled encoder control at
    // requestedFps and 4000 kbps.
    Application() {
        FrameReceiver::Dependencies dependencies;
        // The port dependency answers 0; Recording reads the port actually in use back through
        // listeningPort().
        dependencies.port = [] { return std::optional<std::uint16_t>(0); };
        receiver = FrameReceiver::make(dependencies);
        receiver->start();
        receiver->setVideoTarget(std::make_shared<Collecting>(received));
        EncoderControl control;
        control.enabled = true;
        control.stop = false;
        control.fps = requestedFps;
        control.bitrateKbps = 4000;
        control.keyframeInterval = 16;
        receiver->setEncoderControl(control);
    }
};

// The capture process's Info.plist with the receiver's port.
std::filesystem::path bundleFor(const std::filesystem::path& dir, std::uint16_t port) {
    // Copies the app's Info.plist with the string after the TabloomLoopbackPort key replaced by
    // the port number.
    std::string plist = test::slurp(std::filesystem::path(TABLOOM_APP_DIR) / "tabloom_broadcast" / "Info.plist");
    const auto key = plist.find("<key>TabloomLoopbackPort</key>");
    // Adds 8, the length of "<string>", so start points at the first character of the value.
    const auto start = plist.find("<string>", key) + 8;
    // Replaces everything up to "</string>": "<string>1234</string>" becomes "<string>" + port +
    // "</string>".
    plist.replace(start, plist.find("</string>", start) - start, std::to_string(port));
    const auto bundle = dir / "bundle";
    std::filesystem::create_directories(bundle);
    std::ofstream(bundle / "Info.plist") << plist;
    return bundle;
}

// A recording: tabloom_broadcast on the stack's desktop, with no --source.
struct Recording {
    Application application;
    std::unique_ptr<test::SpawnedProgram> process;

    Recording(test::PortalStack& stack, const std::filesystem::path& dir) {
        auto environment = stack.environment();
        // The capture process reads its bundle from this variable, so it reports to this test's
        // receiver and not to the installed app.
        environment["TABLOOM_BUNDLE_DIR"] = bundleFor(dir, application.receiver->listeningPort()).string();
        std::filesystem::create_directories(dir / "out");
        // The program is started with no arguments; its working directory is dir/out.
        process = std::make_unique<test::SpawnedProgram>(TABLOOM_BROADCAST_PATH, std::vector<std::string>{},
                                                         environment, dir / "out");
    }

    // Waits until `count` samples came; false when the process ended first or none came in a minute.
    bool waitForSamples(std::size_t count) {
        // 600 rounds of 100 ms make the minute.
        for (int i = 0; i < 600; ++i) {
            std::unique_lock lock(application.received->mutex);
            // The predicate form handles spurious wake-ups and samples that arrived before the
            // wait began.
            if (application.received->changed.wait_for(lock, 100ms, [&] {
                    return application.received->samples.size() >= count;
                }))
                return true;
            // Unlock first: count() takes the same mutex, and std::mutex cannot be locked twice by
            // one thread.
            lock.unlock();
            // wait(0ms) only polls; while the process runs, keep waiting.
            if (!process->wait(0ms).has_value()) continue;
            // Once the process has ended, one last count picks up samples that arrived just before
            // it exited.
            return application.received->count() >= count;
        }
        return false;
    }

    // Ends it as the application does; its exit status.
    std::optional<int> finish() {
        // finish returns nothing if the process has not exited 30 s after SIGINT.
        process->signal(SIGINT);
        return process->wait(30s);
    }

    std::vector<LoopbackVideoSample> samples() {
        std::lock_guard lock(application.received->mutex);
        return application.received->samples;
    }

    // Samples per second by their presentation times.
    double rate() {
        const auto all = samples();
        // With fewer than two samples, or timestamps that do not advance, there is no span to
        // divide by, so the rate is 0.
        if (all.size() < 2 || all.back().ptsMs <= all.front().ptsMs) return 0;
        // Intervals over the span: 46 samples from 0 to 1500 ms give 45 × 1000 / 1500 = 30 per
        // second.
        return static_cast<double>(all.size() - 1) * 1000.0 / static_cast<double>(all.back().ptsMs - all.front().ptsMs);
    }
};

struct Rgb {
    int r, g, b;
};

// The last picture of the samples, decoded by ffmpeg, as RGB rows.
std::vector<std::uint8_t> lastPicture(const std::vector<LoopbackVideoSample>& samples, const std::filesystem::path& dir,
                                      int width, int height) {
    // Joins the Annex B payloads into one raw H.264 stream; samples without a payload are skipped.
    const auto stream = dir / "video.h264";
    {
        std::ofstream out(stream, std::ios::binary);
        for (const auto& sample : samples)
            if (sample.annexB) out.write(reinterpret_cast<const char*>(sample.annexB->data()), static_cast<std::streamsize>(sample.annexB->size()));
    }
    const auto raw = dir / "video.rgb";
    // The paths are single-quoted for the shell that std::system runs.
    const std::string command = "ffmpeg -v error -y -i '" + stream.string() + "' -f rawvideo -pix_fmt rgb24 '" +
                                raw.string() + "'";
    // Any ffmpeg failure gives an empty picture, which expectStandinPicture reports as "decoded no
    // picture".
    if (std::system(command.c_str()) != 0) return {};
    const std::string all = test::slurp(raw);
    // One rgb24 frame: 640 × 480 × 3 = 921600 bytes.
    const std::size_t frame = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    if (all.size() < frame) return {};
    // The last frame is the final frame-sized stretch of the decoded dump.
    return std::vector<std::uint8_t>(all.end() - static_cast<std::ptrdiff_t>(frame), all.end());
}

Rgb pixel(const std::vector<std::uint8_t>& picture, int width, int x, int y) {
    // Rows are packed with 3 bytes per pixel: x=480, y=105 at width 640 starts at (105 × 640 +
    // 480) × 3 = 203040.
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {picture[at], picture[at + 1], picture[at + 2]};
}

// The stand-in's picture: red, green, blue and white quarters over a moving
// bar; in grey where the screen is grey (the stand-in's full-range luma).
void expectStandinPicture(const std::vector<std::uint8_t>& picture, int width, int height, bool grey = false) {
    ASSERT_FALSE(picture.empty()) << "ffmpeg decoded no picture";
    // At 640x480 the spots fall at (160,105), (480,105), (160,315) and (480,315), one inside each
    // quarter.
    const struct {
        const char* name;
        int x, y;
        Rgb expected;
        int luma;
    } spots[] = {
        {"top left", width / 4, height * 7 / 32, {255, 0, 0}, 77},
        {"top right", width * 3 / 4, height * 7 / 32, {0, 255, 0}, 149},
        {"bottom left", width / 4, height * 21 / 32, {0, 0, 255}, 29},
        {"bottom right", width * 3 / 4, height * 21 / 32, {255, 255, 255}, 255},
    };
    for (const auto& spot : spots) {
        const Rgb got = pixel(picture, width, spot.x, spot.y);
        // Grey layouts are compared with the luma listed for each spot instead of its colour.
        const Rgb expected = grey ? Rgb{spot.luma, spot.luma, spot.luma} : spot.expected;
        // Each channel may be off by up to 48.
        EXPECT_NEAR(got.r, expected.r, 48) << spot.name;
        EXPECT_NEAR(got.g, expected.g, 48) << spot.name;
        EXPECT_NEAR(got.b, expected.b, 48) << spot.name;
    }
}

// Every picture of the samples, decoded by ffmpeg, as RGB.
std::vector<std::vector<std::uint8_t>> allPictures(const std::vector<LoopbackVideoSample>& samples,
                                                   const std::filesystem::path& dir, int width, int height) {
    // Works like lastPicture but keeps every decoded frame, and writes to its own file names.
    const auto stream = dir / "all.h264";
    {
        std::ofstream out(stream, std::ios::binary);
        for (const auto& sample : samples)
            if (sample.annexB) out.write(reinterpret_cast<const char*>(sample.annexB->data()), static_cast<std::streamsize>(sample.annexB->size()));
    }
    const auto raw = dir / "all.rgb";
    const std::string command = "ffmpeg -v error -y -i '" + stream.string() + "' -f rawvideo -pix_fmt rgb24 '" +
                                raw.string() + "'";
    if (std::system(command.c_str()) != 0) return {};
    const std::string all = test::slurp(raw);
    const std::size_t frame = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    std::vector<std::vector<std::uint8_t>> pictures;
    // Cuts the dump into whole frames; a trailing partial frame is dropped.
    for (std::size_t at = 0; at + frame <= all.size(); at += frame)
        pictures.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                              all.begin() + static_cast<std::ptrdiff_t>(at + frame));
    return pictures;
}

// GTEST_SKIP returns from the enclosing function, so this must be used directly in a test body;
// do/while(false) makes it one statement.
#define SKIP_WITHOUT_THE_STACK()                                                                      \
    do {                                                                                              \
        const auto missing = test::PortalStack::missingPrograms();                                    \
        if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing.front() << " (scripts/install-deps)"; \
    } while (false)

std::size_t countLines(const std::vector<std::string>& lines, const std::string& prefix) {
    std::size_t count = 0;
    // rfind(prefix, 0) only looks at position 0, so this is a starts-with test; the bool adds 0 or
    // 1.
    for (const auto& line : lines) count += line.rfind(prefix, 0) == 0;
    return count;
}

TEST(PortalSource, StreamsTheSharedPictureInEachPixelLayout) {
    SKIP_WITHOUT_THE_STACK();
    const struct {
        const char* name;
        std::vector<std::string> standin;
        int width, height;
        bool grey = false;
    } cases[] = {
        {"BGRx", {"--format", "BGRx"}, 640, 480},
        {"BGRA", {"--format", "BGRA"}, 640, 480},
        {"RGBx", {"--format", "RGBx"}, 640, 480},
        {"RGBA", {"--format", "RGBA"}, 640, 480},
        {"xRGB", {"--format", "xRGB"}, 640, 480},
        {"ARGB", {"--format", "ARGB"}, 640, 480},
        {"ABGR", {"--format", "ABGR"}, 640, 480},
        {"xBGR with a padded stride", {"--format", "xBGR", "--stride-padding", "96"}, 640, 480},
        {"a crop region inside a larger frame", {"--crop", "24,16"}, 640, 480},
        {"RGB", {"--format", "RGB"}, 640, 480},
        {"BGR with a padded stride", {"--format", "BGR", "--stride-padding", "64"}, 640, 480},
        {"NV12", {"--format", "NV12"}, 640, 480},
        {"I420 with a padded stride", {"--format", "I420", "--stride-padding", "64"}, 640, 480},
        {"YUY2", {"--format", "YUY2"}, 640, 480},
        {"GRAY8", {"--format", "GRAY8"}, 640, 480, true},
        {"BGRx in DMA-BUF buffers", {"--dmabuf", "yes"}, 640, 480},
        {"NV12 in DMA-BUF buffers", {"--dmabuf", "yes", "--format", "NV12"}, 640, 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir(true);
        // The first two Setup flags are the portal and its ScreenCast backend, as the failure
        // cases below show by turning each off.
        test::PortalStack stack(dir.path() / "desktop", {true, true, c.standin});
        ASSERT_EQ(stack.problem(), "");
        Recording recording(stack, dir.path());
        // continue rather than ASSERT, so the other layouts still run after one fails.
        if (!recording.waitForSamples(12)) {
            ADD_FAILURE() << recording.application.received->count() << " pictures came; "
                          << recording.process->errors() << stack.logs();
            continue;
        }
        // A clean exit after SIGINT is status 0.
        EXPECT_EQ(recording.finish(), 0) << recording.process->errors();
        const auto samples = recording.samples();
        // The crop case still expects the 640x480 picture as the size of what is sent.
        EXPECT_EQ(samples.back().width, c.width);
        EXPECT_EQ(samples.back().height, c.height);
        expectStandinPicture(lastPicture(samples, dir.path(), c.width, c.height), c.width, c.height, c.grey);
    }
}

TEST(PortalSource, BuffersFlaggedCorruptedAreNeverShown) {
    SKIP_WITHOUT_THE_STACK();
    test::TempDir dir(true);
    // Every other frame is flagged corrupted and drawn magenta.
    test::PortalStack stack(dir.path() / "desktop", {true, true, {"--spoil", "corrupted", "--fps", "30"}});
    ASSERT_EQ(stack.problem(), "");
    Recording recording(stack, dir.path());
    ASSERT_TRUE(recording.waitForSamples(30)) << recording.process->errors() << stack.logs();
    EXPECT_EQ(recording.finish(), 0) << recording.process->errors();
    const auto pictures = allPictures(recording.samples(), dir.path(), 640, 480);
    ASSERT_FALSE(pictures.empty());
    std::size_t magenta = 0;
    for (const auto& picture : pictures) {
        // (480,105) lies in the green quarter; magenta there means a corrupted frame got through.
        const Rgb got = pixel(picture, 640, 640 * 3 / 4, 480 * 7 / 32);  // green on a good frame
        // Counts magenta as red and blue above 128 with green below it.
        magenta += got.r > 128 && got.g < 128 && got.b > 128;
    }
    EXPECT_EQ(magenta, 0u) << "of " << pictures.size() << " pictures";
    expectStandinPicture(pictures.back(), 640, 480);
    // Said once in the log, however many came.
    const std::string logs = stack.logs();
    std::size_t said = 0;
    // Each search starts one past the previous match, so every occurrence is counted.
    for (auto at = logs.find("flagged corrupted"); at != std::string::npos; at = logs.find("flagged corrupted", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << logs;
}

// Runs once with a desktop that honours the kept choice and once with one that refuses it.
TEST(PortalSource, AKeptChoiceStartsTheNextRecordingWithoutAsking) {
    SKIP_WITHOUT_THE_STACK();
    // A desktop that honours the kept choice, and one that no longer does.
    for (const bool honoured : {true, false}) {
        SCOPED_TRACE(honoured ? "honoured" : "refused");
        test::TempDir dir(true);
        // A screen that changes 10 times a second: the frames in between are the last one again.
        test::PortalStack stack(dir.path() / "desktop",
                                {true, true, {"--restore", honoured ? "accept" : "refuse", "--fps", "10"}});
        ASSERT_EQ(stack.problem(), "");
        // A token the portal never gave (kept from another desktop, say): it asks.
        const std::string stale = "0b8c2f44-1d3e-4a5b-8c6d-7e8f9a0b1c2d";
        std::string problem;
        ASSERT_TRUE(plat::ScreenShareToken::save(stale, problem)) << problem;
        {
            // The block ends the first recording, its receiver and its process before the second
            // starts.
            Recording first(stack, dir.path() / "first");
            ASSERT_TRUE(first.waitForSamples(45)) << first.process->errors() << stack.logs();
            EXPECT_EQ(first.finish(), 0) << first.process->errors();
            // Only printed: the screen changes 10 times a second while 30 frames/s are asked for.
            std::cout << "first recording: " << first.rate() << " frames/s, asked " << requestedFps << "\n";
        }
        const auto tokenFile = plat::ScreenShareToken::path();
        // lstat does not follow a symlink, so the mode checked is that of the token file itself;
        // 0600 is read and write for the owner only.
        struct stat about {};
        ASSERT_EQ(::lstat(tokenFile.c_str(), &about), 0) << tokenFile;
        EXPECT_EQ(about.st_mode & 0777, 0600u);
        const auto firstToken = plat::ScreenShareToken::load();
        ASSERT_TRUE(firstToken);
        // The first run must have replaced the stale token.
        EXPECT_NE(*firstToken, stale);
        // The stale token forced exactly one chooser.
        EXPECT_EQ(countLines(stack.standinLines(), "chooser shown"), 1u);

        Recording second(stack, dir.path() / "second");
        ASSERT_TRUE(second.waitForSamples(45)) << second.process->errors() << stack.logs();
        EXPECT_EQ(second.finish(), 0) << second.process->errors();
        std::cout << "second recording: " << second.rate() << " frames/s\n";
        expectStandinPicture(lastPicture(second.samples(), dir.path(), 640, 480), 640, 480);
        const auto lines = stack.standinLines();
        // The selection that asks to persist, with restore data, appears once across both runs.
        EXPECT_EQ(countLines(lines, "sources selected persist 2 cursor 2 with restore data"), 1u);
        // Honoured: the second run skips the chooser, so one in all; refused: it asks again, so
        // two.
        EXPECT_EQ(countLines(lines, "chooser shown"), honoured ? 1u : 2u);
        EXPECT_EQ(countLines(lines, "restored"), honoured ? 1u : 0u);
        // Each start spends the token it was given and keeps a new one.
        EXPECT_TRUE(plat::ScreenShareToken::load());
    }
}

TEST(PortalSource, ASizeChangeMidStreamIsFollowed) {
    SKIP_WITHOUT_THE_STACK();
    test::TempDir dir(true);
    test::PortalStack stack(dir.path() / "desktop", {true, true, {"--resize-to", "480x360"}});
    ASSERT_EQ(stack.problem(), "");
    Recording recording(stack, dir.path());
    ASSERT_TRUE(recording.waitForSamples(3)) << recording.process->errors();
    stack.signalStandin(SIGUSR1);
    ASSERT_TRUE(stack.standinSaid("resized 480x360"));
    // Counted after the resize is confirmed, then 20 more samples are awaited.
    const auto before = recording.samples().size();
    ASSERT_TRUE(recording.waitForSamples(before + 20)) << recording.process->errors();
    EXPECT_EQ(recording.finish(), 0) << recording.process->errors();
    const auto samples = recording.samples();
    // The first sample is still at the old width of 640.
    EXPECT_EQ(samples.front().width, 640);
    EXPECT_EQ(samples.back().width, 480);
    EXPECT_EQ(samples.back().height, 360);
    // The decoder reads the new size from the stream itself: the last picture is the whole new screen.
    std::vector<LoopbackVideoSample> after;
    // Keeps everything from the first 480-wide sample on, so the stream given to ffmpeg starts at
    // the new size.
    for (const auto& sample : samples)
        if (sample.width == 480 || !after.empty()) after.push_back(sample);
    expectStandinPicture(lastPicture(after, dir.path(), 480, 360), 480, 360);
}

// Each case must end the process with a non-zero status and exactly one line on stderr that names
// the cause.
TEST(PortalSource, EachEndSaysWhyAndLeavesNothingRunning) {
    SKIP_WITHOUT_THE_STACK();
    enum class Moment { atStart, midStream, choosing };
    enum class Cut { none, pipeWire, node, bus };
    const struct {
        const char* name;
        test::PortalStack::Setup setup;
        Cut cut;
        Moment moment;
        std::string line;
    } cases[] = {
        {"cancelled", {true, true, {"--cancel", "yes"}}, Cut::none, Moment::atStart,
         "tabloom_broadcast: the screen-sharing choice was cancelled"},
        {"no portal", {false, true, {}}, Cut::none, Moment::atStart,
         "tabloom_broadcast: no desktop portal answers on the session bus"},
        {"a portal without ScreenCast", {true, false, {}}, Cut::none, Moment::atStart,
         "tabloom_broadcast: the desktop portal offers no screen capture (ScreenCast)"},
        {"PipeWire gone", {true, true, {}}, Cut::pipeWire, Moment::atStart,
         "tabloom_broadcast: PipeWire cannot be reached"},
        {"the node removed", {true, true, {}}, Cut::node, Moment::midStream,
         "tabloom_broadcast: screen sharing was stopped from the desktop"},
        {"PipeWire gone mid-stream", {true, true, {}}, Cut::pipeWire, Moment::midStream,
         "tabloom_broadcast: the connection to PipeWire was lost"},
        {"the session bus gone mid-stream", {true, true, {}}, Cut::bus, Moment::midStream,
         "tabloom_broadcast: the desktop's session bus went away"},
        {"stopped by the application while the chooser is up", {true, true, {"--chooser-stays", "yes"}}, Cut::none,
         Moment::choosing, "tabloom_broadcast: the recording was stopped before a screen was chosen"},
        // The session manager would link the camera in place of a node that is not there.
        {"a granted node that is not there beside a camera", {true, true, {"--grant", "missing", "--camera", "yes"}},
         Cut::none, Moment::atStart, "tabloom_broadcast: the desktop's screen share is gone"},
        {"a format it cannot read", {true, true, {"--format", "NV21"}}, Cut::none, Moment::atStart,
         "tabloom_broadcast: the screen share offers only NV21 at 640x480, which this program cannot read"},
        {"a size past what it reads", {true, true, {"--size", "16400x64"}}, Cut::none, Moment::atStart,
         "tabloom_broadcast: the screen share offers only BGRx at 16400x64, which this program cannot read"},
        {"no buffer at all", {true, true, {"--spoil", "silent"}}, Cut::none, Moment::atStart,
         "tabloom_broadcast: the screen share sent no picture within 5 s (BGRx at 640x480)"},
        {"a stride under the width", {true, true, {"--spoil", "stride"}}, Cut::none, Moment::atStart,
         "tabloom_broadcast: the screen share sent no picture within 5 s (BGRx at 640x480; rows of 1280 bytes, "
         "under the 2560 of its width)"},
        {"empty chunks", {true, true, {"--spoil", "empty"}}, Cut::none, Moment::atStart,
         "tabloom_broadcast: the screen share sent no picture within 5 s (BGRx at 640x480; empty buffers)"},
        {"chunks shorter than a picture", {true, true, {"--spoil", "short"}}, Cut::none, Moment::atStart,
         "tabloom_broadcast: the screen share sent no picture within 5 s (BGRx at 640x480; buffers of 614400 "
         "bytes, under the 1228800 of a picture)"},
        {"an offset past the buffer", {true, true, {"--spoil", "offset"}}, Cut::none, Moment::atStart,
         "tabloom_broadcast: the screen share sent no picture within 5 s (BGRx at 640x480; a picture placed "
         "past the end of its buffer)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir(true);
        test::PortalStack stack(dir.path() / "desktop", c.setup);
        ASSERT_EQ(stack.problem(), "");
        // For the start-up case PipeWire is stopped before the capture process is launched.
        if (c.cut == Cut::pipeWire && c.moment == Moment::atStart) stack.stopPipeWire();
        Recording recording(stack, dir.path());
        // Mid-stream cuts wait for 3 samples first, so the stream is running when the cut happens.
        if (c.moment == Moment::midStream) {
            ASSERT_TRUE(recording.waitForSamples(3)) << recording.process->errors();
            if (c.cut == Cut::pipeWire) stack.stopPipeWire();
            if (c.cut == Cut::node) stack.signalStandin(SIGUSR2);
            if (c.cut == Cut::bus) stack.stopBus();
        }
        // Waits until the chooser is shown, then stops the process with SIGTERM while the choice
        // is still open.
        if (c.moment == Moment::choosing) {
            ASSERT_TRUE(stack.standinSaid("chooser shown"));
            recording.process->signal(SIGTERM);
        }
        // A process still alive after 60 s is reported with its sample count, last size and logs,
        // and the loop goes on to the next case.
        const auto status = recording.process->wait(60s);
        if (!status) {
            const auto samples = recording.samples();
            ADD_FAILURE() << "still running after 60 s, " << samples.size() << " pictures came"
                          << (samples.empty() ? std::string()
                                              : ", the last " + std::to_string(samples.back().width) + "x" +
                                                    std::to_string(samples.back().height))
                          << "\n" << stack.logs();
            continue;
        }
        EXPECT_NE(*status, 0);
        const std::string errors = recording.process->errors();
        // stderr must hold exactly the case's line and nothing else.
        EXPECT_EQ(errors, c.line + "\n") << stack.logs();
        // Cases that end at start-up or at the chooser must not have delivered any picture.
        if (c.moment != Moment::midStream) {
            EXPECT_EQ(recording.application.received->count(), 0u);
        }
        // The portal's session went with it (where one was made and the bus is there to say so).
        if (c.moment == Moment::midStream && c.cut != Cut::bus) {
            EXPECT_TRUE(stack.standinSaid("session closed", 10s));
        }
    }
}

}  // namespace
}  // namespace tabloom
