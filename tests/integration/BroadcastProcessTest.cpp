/*
 * Integration tests that start the broadcast capture program as a child process and check what it
 * produces: the samples it sends over the loopback link, the shared status record, its log and its
 * exit status. Each test writes a copy of the program's Info.plist with a chosen loopback port and
 * readiness value, and passes that copy's directory through TABLOOM_BUNDLE_DIR. On the other end
 * of the link is either an in-process FrameReceiver, whose broadcast edges and samples are
 * collected in a mutex-guarded ReceiverEvents, or RawApplication, a nonblocking socket that queues
 * controls and parses packets itself. Encoded video is written to files and checked with ffprobe
 * or ffmpeg, run through std::system; their text output is parsed back.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "core/DiagFile.h"
#include "link/FrameReceiver.h"
#include "link/StreamUplink.h"
#include "platform/base/Clock.h"
#include "platform/files/Defaults.h"
#include "session/AppModel.h"
#include "support/ChildProcess.h"
#include "support/FullStream.h"
#include "support/LoopbackListener.h"
#include "support/ScreenReads.h"
#include "support/Slurp.h"
#include "support/SpawnedProgram.h"
#include "support/TempDir.h"
#include "support/TestFrames.h"
#include "support/XcbConnection.h"
#include "support/XvfbServer.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;

// App-group suite name. The status record is read through it, and the program's log is found under
// data/tabloom/AppGroup/<groupID>/ in the temporary directory.
const std::string groupID = "group.com.quorvel.tabloom";

using test::slurp;

// A copy of the capture process's Info.plist with some string values replaced;
// TABLOOM_BUNDLE_DIR points the process at it.
std::filesystem::path bundleWith(const std::filesystem::path& dir, const std::map<std::string, std::string>& values) {
    // The template plist comes from the build directory named by the TABLOOM_APP_DIR macro. Each
    // test gets its own edited copy, so tests do not affect each other.
    std::string plist = slurp(std::filesystem::path(TABLOOM_APP_DIR) / "tabloom_broadcast" / "Info.plist");
    for (const auto& [key, value] : values) {
        const auto keyAt = plist.find("<key>" + key + "</key>");
        // The value is taken as the first <string> element after the key. Adding 8, the length of
        // "<string>", moves start to the value's first character.
        const auto start = plist.find("<string>", keyAt) + 8;
        const auto end = plist.find("</string>", start);
        if (keyAt == std::string::npos || end == std::string::npos) {
            ADD_FAILURE() << key << " is not in the Info.plist";
            continue;
        }
        // Only the text between the tags is replaced, so the XML around it is kept. For example,
        // "<string>YES</string>" with the value "NO" becomes "<string>NO</string>".
        plist.replace(start, end - start, value);
    }
    // The returned directory, not the file, is what the program receives as TABLOOM_BUNDLE_DIR.
    const auto bundle = dir / "bundle";
    std::filesystem::create_directories(bundle);
    std::ofstream(bundle / "Info.plist") << plist;
    return bundle;
}

// The receiver's side: the broadcast's edges and what reaches its target.
struct ReceiverEvents {
    // Guards both vectors. Writers notify `changed` after each push, so waitFor wakes up to
    // recheck its predicate.
    std::mutex mutex;
    std::condition_variable changed;
    // Every onBroadcastChange value, in the order received. {true, false} therefore means the
    // broadcast started once and then ended.
    std::vector<bool> broadcast;
    std::vector<LoopbackVideoSample> samples;

    // The predicate runs with the lock held, so it can read the vectors directly. Returns false if
    // the predicate is still false after 60 seconds.
    bool waitFor(const std::function<bool()>& done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 60s, done);
    }
};

// Collects the samples the receiver hands on, in place of a gateway client.
class CollectingTarget final : public VideoUplink {
public:
    explicit CollectingTarget(std::shared_ptr<ReceiverEvents> events) : events_(std::move(events)) {}
    // The lock is released before notify_all, so a woken waiter can take the mutex straight away.
    void submit(LoopbackVideoSample sample) override {
        {
            std::lock_guard lock(events_->mutex);
            events_->samples.push_back(std::move(sample));
        }
        events_->changed.notify_all();
    }
    // The receiver needs no statistics or HUD handling from this target, so these do nothing.
    UplinkStats statsSnapshot() override { return {}; }
    void noteStaleHUD() override {}

private:
    std::shared_ptr<ReceiverEvents> events_;
};

std::shared_ptr<FrameReceiver> startReceiver(const std::shared_ptr<ReceiverEvents>& events) {
    FrameReceiver::Dependencies dependencies;
    // Port 0 lets the system pick a free port. Tests read it back with listeningPort() and write
    // it into the bundle.
    dependencies.port = [] { return std::optional<std::uint16_t>(0); };
    auto receiver = FrameReceiver::make(dependencies);
    // Installed before start(), so every broadcast edge is recorded in `events` and wakes any
    // waiter.
    receiver->onBroadcastChange = [events](bool on) {
        {
            std::lock_guard lock(events->mutex);
            events->broadcast.push_back(on);
        }
        events->changed.notify_all();
    };
    receiver->start();
    return receiver;
}

// Turns the gateway's capture settings into an enabling control: enabled is true and stop is
// false, and the unsigned settings are narrowed to int.
EncoderControl enablingFrom(const CaptureSettings& capture) {
    EncoderControl control;
    control.enabled = true;
    control.stop = false;
    control.fps = static_cast<int>(capture.fps);
    control.bitrateKbps = static_cast<int>(capture.bitrateKbps);
    control.keyframeInterval = static_cast<int>(capture.keyframeInterval);
    control.boost = capture.boost;
    control.rate = capture.rate;
    return control;
}

// Returns nullopt when the suite cannot be opened or holds no "ext.status" dictionary. Tests rely
// on that absence to mean the program never wrote a status.
std::optional<plat::Defaults::Dictionary> statusRecord() {
    auto suite = plat::Defaults::suite(groupID);
    return suite ? suite->dictionary("ext.status") : std::nullopt;
}

// ffprobe's view of an H.264 elementary stream: one line per frame, "1" for a keyframe.
struct Probe {
    // Either ffprobe's standard error, or "ffprobe failed: " followed by that error when ffprobe
    // exits nonzero.
    std::string errors;
    std::vector<std::string> keyFlags;
    // "width,height" of the last frame read, because each line overwrites it.
    std::string size;
};
Probe probe(const std::filesystem::path& file, const std::filesystem::path& scratch) {
    const auto out = scratch / "probe.out";
    const auto err = scratch / "probe.err";
    // csv=p=0 prints only the values, one frame per line, with no section name, which is what the
    // loop below splits.
    const std::string command = "ffprobe -v error -select_streams v:0 -show_entries frame=key_frame,width,height "
                                "-of csv=p=0 '" + file.string() + "' > '" + out.string() + "' 2> '" + err.string() + "'";
    Probe result;
    // On failure keyFlags stays empty, so the size checks on it fail too.
    if (std::system(command.c_str()) != 0) {
        result.errors = "ffprobe failed: " + slurp(err);
        return result;
    }
    result.errors = slurp(err);
    std::istringstream lines(slurp(out));
    for (std::string line; std::getline(lines, line);) {
        // "key_frame,width,height"
        const auto comma = line.find(',');
        // For the line "1,886,1918", the key flag is "1" and size becomes "886,1918".
        result.keyFlags.push_back(line.substr(0, comma));
        result.size = line.substr(comma + 1);
    }
    return result;
}

// The application's end of the loopback link in plain sockets, so a test
// reads every packet itself and sends controls as fast as it wants.
class RawApplication {
public:
    // One parsed packet: its link header, the H.264 bytes after the VideoSampleHeader, and whether
    // the sample header marks a keyframe.
    struct Sample {
        PacketHeader header;
        Bytes annexB;
        bool keyframe = false;
    };

    RawApplication() {
        const auto listener = test::listenOnLoopback();
        listener_ = listener.fd;
        port_ = listener.port;
    }
    ~RawApplication() {
        if (connection_ >= 0) ::close(connection_);
        ::close(listener_);
    }

    std::uint16_t port() const { return port_; }

    // Waits up to 30 seconds for the program to connect. The accepted socket is nonblocking, which
    // is what lets pump's read loop end on EAGAIN rather than block.
    bool accept() {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 30000) != 1) return false;
        connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        return connection_ >= 0;
    }

    // Queues the bytes for sending; what the socket does not take now waits for pump().
    void send(const Bytes& bytes) {
        outgoing_.insert(outgoing_.end(), bytes.begin(), bytes.end());
        pump(0);
    }
    bool sendBufferEmpty() const { return outgoing_.empty(); }

    // Sends and reads for up to `ms` milliseconds; false once the process closed the link.
    bool pump(int ms) {
        // Asks for POLLOUT only while bytes are waiting to go out. Otherwise a writable socket
        // would end every poll at once and pump(ms) would never wait.
        pollfd fd{connection_, static_cast<short>(POLLIN | (outgoing_.empty() ? 0 : POLLOUT)), 0};
        if (::poll(&fd, 1, ms) < 0) return false;
        if (!outgoing_.empty()) {
            // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of a SIGPIPE
            // that would end the test process.
            const ssize_t n = ::send(connection_, outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL);
            // A partial send removes only the bytes accepted. The rest stays queued for the next
            // pump.
            if (n > 0) outgoing_.erase(outgoing_.begin(), outgoing_.begin() + n);
        }
        std::uint8_t buffer[65536];
        // Drains everything available, parsing after each read, so samples is up to date when pump
        // returns.
        while (true) {
            const ssize_t n = ::read(connection_, buffer, sizeof buffer);
            // A read of 0 means the program closed the link. Any error other than "no data yet" is
            // also reported as false.
            if (n == 0) return false;
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
            incoming_.insert(incoming_.end(), buffer, buffer + n);
            parse();
        }
    }

    // Grows over the whole connection. Tests index into it by counts taken before a step.
    std::vector<Sample> samples;

private:
    // Takes whole packets off the front of incoming_ and leaves a partial packet at the end for a
    // later read.
    void parse() {
        std::size_t at = 0;
        while (incoming_.size() - at >= PacketHeader::size) {
            const auto header = PacketHeader::decode(ByteView(incoming_.data() + at, PacketHeader::size));
            // In a void function ASSERT_TRUE records the failure and returns from parse, leaving
            // incoming_ as it was.
            ASSERT_TRUE(header);
            // The payload has not fully arrived yet, so parsing stops until more bytes come.
            if (incoming_.size() - at - PacketHeader::size < header->payloadLength) break;
            const auto* payload = incoming_.data() + at + PacketHeader::size;
            const auto sample = VideoSampleHeader::decode(ByteView(payload, VideoSampleHeader::size));
            ASSERT_TRUE(sample);
            // annexB is the packet payload minus the VideoSampleHeader in front of it.
            samples.push_back({*header, Bytes(payload + VideoSampleHeader::size, payload + header->payloadLength),
                               (sample->flags & VideoSampleHeader::keyframeFlag) != 0});
            at += PacketHeader::size + header->payloadLength;
        }
        // Removes only the consumed packets, so a header split across reads is decoded once the
        // rest arrives.
        incoming_.erase(incoming_.begin(), incoming_.begin() + static_cast<std::ptrdiff_t>(at));
    }

    int listener_ = -1;
    int connection_ = -1;
    std::uint16_t port_ = 0;
    Bytes outgoing_;
    Bytes incoming_;
};

// Resident memory of a process in MB, from /proc.
double residentMB(pid_t pid) {
    // The VmRSS line is in kB. For "VmRSS:   47104 kB", stod skips the spaces, stops at " kB" and
    // gives 47104, which divided by 1024 is 46 MB. Returns 0 when the line is missing, for example
    // once the process is gone.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// Sets only the frame rate and bitrate; every other control field keeps its default.
EncoderControl enabling(int fps, int kbps) {
    EncoderControl control;
    control.enabled = true;
    control.stop = false;
    control.fps = fps;
    control.bitrateKbps = kbps;
    return control;
}

// The size in bytes of each access unit ffprobe reads from an H.264 stream.
std::vector<std::size_t> probePacketSizes(const std::filesystem::path& file, const std::filesystem::path& scratch) {
    // Prints one line per packet, holding only its size. A failed ffprobe run returns an empty
    // vector, so check's count comparison fails.
    const auto out = scratch / "sizes.out";
    const std::string command = "ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 '" +
                                file.string() + "' > '" + out.string() + "'";
    std::vector<std::size_t> sizes;
    if (std::system(command.c_str()) != 0) return sizes;
    std::istringstream lines(slurp(out));
    for (std::string line; std::getline(lines, line);) sizes.push_back(std::stoul(line));
    return sizes;
}

TEST(BroadcastProcess, StreamsTheTestPatternThroughTheReceiverToTheGateway) {
    // The argument gives both processes their data location inside this directory, which is where
    // the status record and log are later read.
    test::TempDir dir(true);  // the status record and the log go here, for both processes
    const auto records = dir.path() / "records";
    std::filesystem::create_directories(records);

    // The gateway asks twice for a keyframe; with a 600-frame interval only asked-for keyframes follow the first.
    const std::string scenario =
        R"({"welcome":{"capture":{"fps":8,"bitrate_kbps":2000,"keyframe_interval":600}},)"
        R"("steps":[{"after_ms":3000,"send":{"type":"request_keyframe"}},)"
        R"({"after_ms":6000,"send":{"type":"request_keyframe"}}]})";
    test::ChildProcess standin(TABLOOM_STANDIN_PATH, {"--record", records.string(), "--scenario-json", scenario});
    const auto portLine = standin.waitForLine(
        [](const std::string& l) { return !l.empty() && l.find_first_not_of("0123456789") == std::string::npos; });
    ASSERT_TRUE(portLine) << "tabloom_standin did not start";

    auto events = std::make_shared<ReceiverEvents>();
    auto receiver = startReceiver(events);

    auto sockets = std::make_shared<plat::WebSocketSession>(plat::WebSocketSession::Configuration{});
    DiagFile diag(dir.path() / "uplink-logs");
    auto uplink = std::make_shared<StreamUplink>(plat::QueueFactory::system(), sockets, &diag);
    std::mutex uplinkMutex;
    std::condition_variable welcomed;
    std::optional<CaptureSettings> capture;
    std::weak_ptr<FrameReceiver> weakReceiver = receiver;
    // A welcome stores the gateway's capture settings, or the defaults if it sent none, and wakes
    // the wait below. A keyframe request is passed to the receiver through a weak_ptr, so this
    // callback does not keep the receiver alive and does nothing once it is gone.
    uplink->onEvent = [&](const UplinkEvent& event) {
        if (const auto* welcome = std::get_if<UplinkEvent::welcome>(&event.value)) {
            std::lock_guard lock(uplinkMutex);
            capture = welcome->value.capture.value_or(CaptureSettings::defaults);
            welcomed.notify_all();
        } else if (std::holds_alternative<UplinkEvent::needKeyframe>(event.value)) {
            if (auto r = weakReceiver.lock()) {
                r->requestKeyframe();
            }
        }
    };
    HelloContext context;
    context.streamURL = boost::urls::url("ws://127.0.0.1:" + *portLine + "/ws/stream");
    context.platform = "wpk";
    context.wsToken = "test-token";
    context.machineID = "machine-1";
    context.device = DeviceDescriptor{"x86_64", "Linux", "desk", "1.0", "1"};
    context.capture = CaptureSettings::defaults;
    uplink->startSession(context);
    {
        std::unique_lock lock(uplinkMutex);
        // The receiver is only given a target and a control after the welcome, so the encoder uses
        // the gateway's 8 fps and 2000 kbps, not the defaults.
        ASSERT_TRUE(welcomed.wait_for(lock, 30s, [&] { return capture.has_value(); }));
    }
    receiver->setVideoTarget(uplink);
    receiver->setEncoderControl(enablingFrom(*capture));

    const auto bundle = bundleWith(dir.path(), {{"TabloomLoopbackPort", std::to_string(receiver->listeningPort())}});
    test::SpawnedProgram broadcast(TABLOOM_BROADCAST_PATH, {"--source", "pattern", "--size", "1170x2532"},
                                   {{"TABLOOM_BUNDLE_DIR", bundle.string()}}, dir.path());
    // The program connecting to the receiver must produce exactly one edge, true.
    ASSERT_TRUE(events->waitFor([&] { return !events->broadcast.empty(); }));
    EXPECT_EQ(events->broadcast, std::vector<bool>{true});

    ASSERT_TRUE(standin.waitForLine([](const std::string& l) { return l.rfind("video seq=", 0) == 0; }))
        << broadcast.errors();

    // Another process reads the status record while frames flow.
    std::optional<plat::Defaults::Dictionary> status;
    // status is refreshed every time the predicate runs, so the checks below read the record that
    // made it true.
    ASSERT_TRUE(events->waitFor([&] {
        status = statusRecord();
        return status && status->count("event") && *status->at("event").get<std::string>() == "encoder_on";
    }));
    // The record must hold exactly 30 keys.
    EXPECT_EQ(status->size(), 30u);
    EXPECT_EQ(*status->at("encoding").get<bool>(), true);
    EXPECT_EQ(*status->at("connected").get<bool>(), true);
    EXPECT_EQ(*status->at("fps").get<std::int64_t>(), 8);
    EXPECT_EQ(*status->at("kbps").get<std::int64_t>(), 2000);
    // The application's reading of the same record.
    auto heartbeat = AppModel::readExtensionHeartbeat(plat::Defaults::suite(groupID), plat::Clock::system().wallMs());
    ASSERT_TRUE(heartbeat);
    EXPECT_TRUE(heartbeat->connected);
    EXPECT_TRUE(heartbeat->encoding);
    EXPECT_LE(heartbeat->ageSec, 5);
    EXPECT_EQ(heartbeat->summary.rfind("抓帧 ", 0), 0u) << heartbeat->summary;
    EXPECT_NE(heartbeat->summary.find(" · buffer "), std::string::npos) << heartbeat->summary;

    // Past the second keyframe request, with some frames after it.
    ASSERT_TRUE(standin.waitForLine([](const std::string& l) { return l.rfind("video seq=70 ", 0) == 0; }, 60s));
    // SIGTERM must end the program with status 0 and close the broadcast, giving the second edge,
    // false.
    ASSERT_TRUE(broadcast.signal(SIGTERM));
    EXPECT_EQ(broadcast.wait(30s), 0) << broadcast.errors();
    ASSERT_TRUE(events->waitFor([&] { return events->broadcast.size() == 2; }));
    EXPECT_EQ(events->broadcast, (std::vector<bool>{true, false})) << "stopping the process ends the broadcast";

    uplink->endSession("测试结束", true);
    uplink->statsSnapshot();
    standin.stop();

    const auto probed = probe(records / "video.h264", dir.path());
    EXPECT_EQ(probed.errors, "");
    // At least the 71 frames up to sequence 70 must be readable. The first one must be a keyframe
    // so the stream can be decoded from the start.
    ASSERT_GE(probed.keyFlags.size(), 70u);
    EXPECT_EQ(probed.keyFlags.front(), "1");
    EXPECT_EQ(probed.size, "886,1918") << "1170x2532 scaled to a long edge of 1920";
    const auto keyframes = std::count(probed.keyFlags.begin(), probed.keyFlags.end(), "1");
    // With a 600-frame interval no timed keyframe falls in these frames, so any keyframe after the
    // first answers a gateway request.
    EXPECT_GE(keyframes, 2) << "the gateway's keyframe requests were answered";

    const auto final = statusRecord();
    ASSERT_TRUE(final);
    const auto event = *final->at("event").get<std::string>();
    // Either final event is accepted. Both must leave encoding false.
    EXPECT_TRUE(event == "finished" || event == "loopback_lost") << event;
    EXPECT_EQ(*final->at("encoding").get<bool>(), false);
    const auto log = slurp(dir.path() / "data" / "tabloom" / "AppGroup" / groupID / "extension.log");
    EXPECT_NE(log.find(" 扩展停止\n"), std::string::npos) << log;
}

TEST(BroadcastProcess, GrabsTheX11Screen) {
    test::XvfbServer server("640x480x24");
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    test::TempDir dir(true);
    auto events = std::make_shared<ReceiverEvents>();
    auto receiver = startReceiver(events);
    // The CollectingTarget stores samples directly, so the test can inspect each one without a
    // gateway.
    receiver->setVideoTarget(std::make_shared<CollectingTarget>(events));
    receiver->setEncoderControl(enablingFrom(CaptureSettings::defaults));

    const auto bundle = bundleWith(dir.path(), {{"TabloomLoopbackPort", std::to_string(receiver->listeningPort())}});
    test::SpawnedProgram broadcast(TABLOOM_BROADCAST_PATH, {"--source", "x11", "--display", server.display()},
                                   {{"TABLOOM_BUNDLE_DIR", bundle.string()}}, dir.path());
    ASSERT_TRUE(events->waitFor([&] { return events->samples.size() >= 3; })) << broadcast.errors();
    {
        std::lock_guard lock(events->mutex);
        const auto& first = events->samples.front();
        EXPECT_EQ(first.width, 640u);
        EXPECT_EQ(first.height, 480u);
        // Header flags of 3 are expected on the first sample, which must be a keyframe carrying
        // SPS/PPS.
        EXPECT_EQ(first.header.flags, 3u) << "keyframe with SPS/PPS first";
        EXPECT_EQ(events->samples[1].header.seq, 1u);
    }
    // SIGINT, like SIGTERM, must end the program with status 0.
    ASSERT_TRUE(broadcast.signal(SIGINT));
    EXPECT_EQ(broadcast.wait(30s), 0) << broadcast.errors();
}

// The last picture ffmpeg decodes from `samples`, as RGB rows of `width`.
struct Picture {
    // Row length in pixels. A width of 0 marks a picture that could not be decoded or read.
    int width = 0;
    std::string rgb;
    // The pixel at x, y as 0xRRGGBB.
    std::uint32_t at(int x, int y) const {
        // Pixels are stored row-major, 3 bytes each. For (320, 240) at width 640 the offset is
        // (240 × 640 + 320) × 3 = 461,760.
        const auto* p = reinterpret_cast<const std::uint8_t*>(rgb.data()) + (static_cast<std::size_t>(y) * width + x) * 3;
        return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
};
// Concatenates the samples' Annex B bytes into one raw H.264 file and decodes it to a single PPM
// image.
Picture lastPicture(const std::vector<RawApplication::Sample>& samples, const std::filesystem::path& scratch) {
    const auto stream = scratch / "stream.h264";
    {
        std::ofstream out(stream, std::ios::binary);
        for (const auto& sample : samples)
            out.write(reinterpret_cast<const char*>(sample.annexB.data()), static_cast<std::streamsize>(sample.annexB.size()));
    }
    // Each frame written over the one before: the file keeps the last.
    const auto image = scratch / "last.ppm";
    const std::string command = "ffmpeg -v error -nostdin -f h264 -i '" + stream.string() +
                                "' -pix_fmt rgb24 -update 1 -y '" + image.string() + "'";
    if (std::system(command.c_str()) != 0) return {};
    std::istringstream ppm(slurp(image));
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    // Reads the PPM header: magic, width, height and maximum value. get() then consumes the single
    // whitespace byte before the binary pixels.
    ppm >> magic >> width >> height >> maximum;
    ppm.get();
    Picture picture{width, std::string(std::istreambuf_iterator<char>(ppm), {})};
    // A wrong magic or a pixel count that does not match the size gives an empty Picture. Callers
    // catch this with their width check.
    if (magic != "P6" || picture.rgb.size() != static_cast<std::size_t>(width) * height * 3) return {};
    return picture;
}

// Whether two colours are alike after a trip through 4:2:0 and H.264.
bool alike(std::uint32_t a, std::uint32_t b) {
    // Each of the three 8-bit channels may differ by at most 16. 0x3366CC and 0x3A60C4 differ by
    // 7, 6 and 8, so they count as alike.
    for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 16) return false;
    }
    return true;
}

// A server without shared memory (ssh -X, some remote desktops) is read
// through plain requests and recorded as one with it is. A still screen is
// read once while the samples keep their pace; what another client draws
// then is read and reaches the stream. Another client counts the reads.
TEST(BroadcastProcess, RecordsTheX11ScreenReadingAStillOneOnceWithOrWithoutSharedMemory) {
    // Runs the whole scenario once against a server with shared memory and once against one
    // without, each with its own display and program.
    for (const bool sharedMemory : {true, false}) {
        SCOPED_TRACE(sharedMemory ? "shared memory" : "plain requests");
        test::XvfbServer server("640x480x24", sharedMemory);
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        test::XcbConnection painter(server.display());
        ASSERT_TRUE(painter.ok());
        const std::uint32_t backdrop = 0x3366CC;
        const std::uint32_t square = 0xE0E020;
        // Setting the root background and then clearing the whole area (zero width and height)
        // paints the screen in the backdrop colour before capture starts.
        xcb_change_window_attributes(painter.xcb, painter.root(), XCB_CW_BACK_PIXEL, &backdrop);
        xcb_clear_area(painter.xcb, 0, painter.root(), 0, 0, 0, 0);
        ASSERT_TRUE(painter.sync());
        // A separate client that counts how often the screen is read. Its count is checked against
        // the still and then the changed screen.
        test::ScreenReads reads(server.display());
        ASSERT_TRUE(reads.listening());

        test::TempDir dir(true);
        RawApplication app;
        const auto bundle = bundleWith(dir.path(), {{"TabloomLoopbackPort", std::to_string(app.port())}});
        test::SpawnedProgram broadcast(TABLOOM_BROADCAST_PATH, {"--source", "x11", "--display", server.display()},
                                       {{"TABLOOM_BUNDLE_DIR", bundle.string()}}, dir.path());
        ASSERT_TRUE(app.accept()) << broadcast.errors();
        // Starts encoding at 30 frames a second.
        app.send(enabling(30, 2000).header().encoded());
        // At most 1200 pumps of 50 ms, which is about 60 seconds. Returns false early if the
        // program closes the link.
        auto pumpUntil = [&](const std::function<bool()>& done) {
            for (int i = 0; i < 1200 && !done(); ++i) {
                if (!app.pump(50)) return false;
            }
            return done();
        };
        // 61 samples give 60 intervals between timestamps.
        ASSERT_TRUE(pumpUntil([&] { return app.samples.size() >= 61; })) << broadcast.errors();
        EXPECT_EQ(reads.count(), 1) << "a still screen read again";
        std::vector<std::uint64_t> steps;
        for (std::size_t i = 1; i < app.samples.size(); ++i)
            steps.push_back(app.samples[i].header.timestampMs - app.samples[i - 1].header.timestampMs);
        // Only moves the median to the middle; min_element still scans every step, so reordering
        // does not matter for it.
        std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
        // No step may be shorter than 33 ms, the whole-millisecond floor of 1000/30.
        EXPECT_GE(*std::min_element(steps.begin(), steps.end()), 33u);
        EXPECT_LE(steps[steps.size() / 2], 50u) << "the samples fell behind the pace of 30 a second";
        auto picture = lastPicture(app.samples, dir.path());
        ASSERT_EQ(picture.width, 640);
        EXPECT_TRUE(alike(picture.at(320, 240), backdrop)) << std::hex << picture.at(320, 240);

        const xcb_gcontext_t gc = xcb_generate_id(painter.xcb);
        xcb_create_gc(painter.xcb, gc, painter.root(), XCB_GC_FOREGROUND, &square);
        // The 80×80 square covers x 280–359 and y 200–279, so (320, 240) falls inside it and (40,
        // 40) stays on the backdrop.
        const xcb_rectangle_t drawn{280, 200, 80, 80};
        xcb_poly_fill_rectangle(painter.xcb, painter.root(), gc, 1, &drawn);
        ASSERT_TRUE(painter.sync());
        ASSERT_TRUE(pumpUntil([&] { return reads.count() >= 2; })) << "the drawing was never read";
        // A second of samples: those encoded before the read may still be on their way.
        const std::size_t after = app.samples.size() + 30;
        ASSERT_TRUE(pumpUntil([&] { return app.samples.size() >= after; })) << broadcast.errors();
        picture = lastPicture(app.samples, dir.path());
        ASSERT_EQ(picture.width, 640);
        EXPECT_TRUE(alike(picture.at(320, 240), square))
            << std::hex << picture.at(320, 240) << std::dec << " after " << reads.count() << " reads, "
            << app.samples.size() << " samples";
        EXPECT_TRUE(alike(picture.at(40, 40), backdrop)) << std::hex << picture.at(40, 40);

        ASSERT_TRUE(broadcast.signal(SIGTERM));
        EXPECT_EQ(broadcast.wait(30s), 0) << broadcast.errors();
        const auto log = slurp(dir.path() / "data" / "tabloom" / "AppGroup" / groupID / "extension.log");
        std::size_t said = 0;
        // Counts every occurrence of "plain GetImage" in the log. It must be logged exactly once
        // without shared memory and never with it.
        for (auto at = log.find("plain GetImage"); at != std::string::npos; at = log.find("plain GetImage", at + 1)) ++said;
        EXPECT_EQ(said, sharedMemory ? 0u : 1u) << log;
    }
}

TEST(BroadcastProcess, AnUnreadyBuildEndsWithTheNotConfiguredErrorAndSendsNothing) {
    // None of these readiness values, including the lower-case one and the one with a trailing
    // space, may let the program run.
    for (const std::string ready : {"yes", "YES ", "NO"}) {
        SCOPED_TRACE(ready);
        test::TempDir dir(true);
        auto events = std::make_shared<ReceiverEvents>();
        auto receiver = startReceiver(events);
        const auto bundle = bundleWith(dir.path(), {{"TabloomEnvironmentReady", ready},
                                                    {"TabloomLoopbackPort", std::to_string(receiver->listeningPort())}});
        test::SpawnedProgram broadcast(TABLOOM_BROADCAST_PATH, {"--source", "pattern", "--size", "64x64"},
                                       {{"TABLOOM_BUNDLE_DIR", bundle.string()}}, dir.path());
        const auto status = broadcast.wait(30s);
        ASSERT_TRUE(status);
        EXPECT_NE(*status, 0);
        EXPECT_NE(broadcast.errors().find("当前环境地址未配置，暂不支持登录和录屏。"), std::string::npos)
            << broadcast.errors();
        // The program must fail before it ever connects to the receiver.
        EXPECT_EQ(receiver->countersSnapshot().connections, 0);
        EXPECT_FALSE(statusRecord()) << "no streamer, no status record";
    }
}

// The capture process says why it ends on the standard error it inherits
// from the application, a terminal nobody may read: the line goes out
// without waiting and its own log counts it; a command line it refuses
// leaves nothing, that log included.
TEST(BroadcastProcess, AStandardErrorNobodyReadsHoldsNoLineOfTheCapture) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string ready;
        int status;
        // Text expected in the log after the dropped-line prefix. An empty string means the
        // command line was refused, so no data directory may be created at all.
        std::string said;  // "": refused, no log
    } ends[] = {
        {"a build that is not ready, once it runs", {"--source", "pattern", "--size", "64x64"}, "NO", 1,
         "当前环境地址未配置"},
        {"a source that cannot be opened", {"--source", "file", "--file", "/nonexistent", "--size", "64x64"}, "YES", 2,
         "/nonexistent"},
        {"a refused command line", {"--sauce", "pattern"}, "YES", 2, ""},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        test::TempDir dir(true);
        // A FIFO nobody reads, filled until it will take no more, becomes the program's standard
        // error. A write that waited on it would stall until the 30-second limit.
        const test::UnreadFifo fifo(dir.path() / "errors.fifo");
        ASSERT_TRUE(fifo.made() && test::fillStream(fifo.writer()));
        const auto bundle = bundleWith(dir.path(), {{"TabloomEnvironmentReady", end.ready}});
        const auto data = dir.path() / "data";
        // XDG_DATA_HOME inside the temporary directory fixes where the log goes, so both its
        // contents and its absence can be checked.
        test::SpawnedProgram broadcast(TABLOOM_BROADCAST_PATH, end.arguments,
                                       {{"TABLOOM_BUNDLE_DIR", bundle.string()},
                                        {"XDG_DATA_HOME", data.string()},
                                        {"XDG_CONFIG_HOME", (dir.path() / "config").string()}},
                                       dir.path(), test::SpawnedProgram::Streams{.errors = fifo.writer()});
        const auto status = broadcast.wait(30s);
        // nullopt means the program was still running; the case is failed and the next one tried.
        if (!status) {
            ADD_FAILURE() << "still running 30 s after its start";
            continue;
        }
        EXPECT_EQ(*status, end.status);
        const auto log = data / "tabloom" / "AppGroup" / groupID / "extension.log";
        if (end.said.empty()) {
            EXPECT_FALSE(std::filesystem::exists(data)) << slurp(log);
            continue;
        }
        const std::string logged = slurp(log);
        const auto named = logged.find("终端未读取,丢弃标准错误第 1 行:tabloom_broadcast: ");
        EXPECT_NE(named, std::string::npos) << logged;
        EXPECT_NE(logged.find(end.said, named), std::string::npos) << logged;
    }
}

// Frames come from a 60 Hz source thinned by the pacing, and the frame rate
// changes while the session runs: the bitrate the stream carries follows the
// set point over time all the same, checked on the stream ffprobe reads.
TEST(BroadcastProcess, TheStreamCarriesTheBitrateSetAtEveryFrameRate) {
    test::TempDir dir(true);
    // Busy pictures that can carry the bitrate (the test pattern compresses
    // to less), looped by the raw-file source at its default 60 frames a second.
    const auto frames = dir.path() / "busy.bgra";
    {
        std::ofstream out(frames, std::ios::binary);
        // 32 frames of 640×360 BGRA. Rows are copied one at a time through stride(0), so any row
        // padding is left out and each row adds exactly 2,560 bytes.
        for (int i = 0; i < 32; ++i) {
            const auto frame = test::busyFrame(640, 360, plat::PixelFormat::bgra, i);
            for (int y = 0; y < 360; ++y)
                out.write(reinterpret_cast<const char*>(frame->plane(0) + static_cast<std::ptrdiff_t>(y) * frame->stride(0)),
                          640 * 4);
        }
    }
    RawApplication app;
    const auto bundle = bundleWith(dir.path(), {{"TabloomLoopbackPort", std::to_string(app.port())}});
    test::SpawnedProgram broadcast(TABLOOM_BROADCAST_PATH,
                                   {"--source", "file", "--file", frames.string(), "--size", "640x360"},
                                   {{"TABLOOM_BUNDLE_DIR", bundle.string()}}, dir.path());
    ASSERT_TRUE(app.accept()) << broadcast.errors();

    constexpr int kbps = 1000;
    const auto& clock = plat::Clock::system();
    // Runs one setting for four seconds; the segment starts with the keyframe
    // of the new session.
    auto segment = [&](const EncoderControl& control) {
        const std::size_t before = app.samples.size();
        app.send(control.header().encoded());
        for (const double end = clock.uptime() + 4; clock.uptime() < end;) {
            EXPECT_TRUE(app.pump(50)) << broadcast.errors();
        }
        auto first = std::find_if(app.samples.begin() + static_cast<std::ptrdiff_t>(before), app.samples.end(),
                                  [](const auto& sample) { return sample.keyframe; });
        return std::vector<RawApplication::Sample>(first, app.samples.end());
    };
    auto check = [&](const std::vector<RawApplication::Sample>& samples, const std::string& name) {
        SCOPED_TRACE(name);
        ASSERT_GE(samples.size(), 20u);
        const auto file = dir.path() / (name + ".h264");
        {
            std::ofstream out(file, std::ios::binary);
            for (const auto& sample : samples)
                out.write(reinterpret_cast<const char*>(sample.annexB.data()),
                          static_cast<std::streamsize>(sample.annexB.size()));
        }
        const auto sizes = probePacketSizes(file, dir.path());
        ASSERT_EQ(sizes.size(), samples.size()) << "ffprobe reads every access unit";
        // Each frame stands for the time since the one before it.
        std::size_t bytes = 0;
        // The first frame is left out of the sum because its bytes belong to time before the first
        // timestamp. This matches the duration, which runs from the first timestamp to the last.
        for (std::size_t i = 1; i < sizes.size(); ++i) bytes += sizes[i];
        const double seconds =
            static_cast<double>(samples.back().header.timestampMs - samples.front().header.timestampMs) / 1000;
        // Bits divided by seconds divided by 1000 gives kbps. For example, 500,000 bytes over 4.0
        // seconds is 1000 kbps.
        const double measured = static_cast<double>(bytes) * 8 / seconds / 1000;
        std::printf("%s: %.1f frames/s, %.0f kbps\n", name.c_str(), static_cast<double>(samples.size() - 1) / seconds,
                    measured);
        // 15% of 1000 allows anything from 850 to 1150 kbps.
        EXPECT_NEAR(measured, kbps, kbps * 0.15);
    };

    EncoderControl off = enabling(8, kbps);
    off.enabled = false;
    // Each pair starts fresh at one rate, changes to a second rate mid-session, then disables
    // encoding so the next pair starts a new session.
    for (const auto& [fresh, next] : std::vector<std::pair<int, int>>{{8, 24}, {24, 30}, {30, 8}}) {
        check(segment(enabling(fresh, kbps)), "fresh at " + std::to_string(fresh));
        check(segment(enabling(next, kbps)), std::to_string(fresh) + " then " + std::to_string(next));
        app.send(off.header().encoded());
        ASSERT_TRUE(app.pump(200));
    }
    ASSERT_TRUE(broadcast.signal(SIGTERM));
    EXPECT_EQ(broadcast.wait(30s), 0) << broadcast.errors();
}

// 170,000 frame-rate changes in five seconds once took the process from
// 46 MB to 565 MB, each queueing a status record behind stored writes, and
// left the stored record tens of seconds behind.
TEST(BroadcastProcess, AFloodOfControlsKeepsMemoryAndTheStatusRecordBounded) {
    test::TempDir dir(true);
    RawApplication app;
    const auto bundle = bundleWith(dir.path(), {{"TabloomLoopbackPort", std::to_string(app.port())}});
    test::SpawnedProgram broadcast(TABLOOM_BROADCAST_PATH, {"--source", "pattern"},
                                   {{"TABLOOM_BUNDLE_DIR", bundle.string()}}, dir.path());
    ASSERT_TRUE(app.accept()) << broadcast.errors();
    // One second at 8 frames a second gives the baseline memory before the flood.
    app.send(enabling(8, 2000).header().encoded());
    ASSERT_TRUE(app.pump(1000));
    const double baseline = residentMB(broadcast.pid());

    const auto& clock = plat::Clock::system();
    Bytes batch;
    for (int i = 0; i < 1000; ++i) {
        // Alternating between 8 and 24 means every control changes the frame rate.
        const Bytes control = enabling(i % 2 == 0 ? 8 : 24, 2000).header().encoded();
        batch.insert(batch.end(), control.begin(), control.end());
    }
    int sent = 0;
    double peak = baseline;
    // Copied from peak once, after the first 3 seconds, so it keeps the highest value seen up to
    // then.
    double halfway = 0;  // the peak over the first half
    double oldest = 0;
    const double start = clock.uptime();
    for (const double end = start + 6; clock.uptime() < end;) {
        if (halfway == 0 && clock.uptime() > start + 3) halfway = peak;
        // A new batch is queued only once the last one is fully sent. The test's own buffer
        // therefore never holds more than 1000 controls, and the sending rate follows what the
        // program reads.
        if (app.sendBufferEmpty()) {
            app.send(batch);
            sent += 1000;
        }
        ASSERT_TRUE(app.pump(10)) << broadcast.errors();
        peak = std::max(peak, residentMB(broadcast.pid()));
        if (const auto status = statusRecord(); status && status->count("at_ms")) {
            // Age in seconds of the stored record's at_ms against the current wall time. The
            // largest age seen is kept.
            oldest = std::max(oldest, static_cast<double>(clock.wallMs() - *status->at("at_ms").get<std::int64_t>()) / 1000);
        }
    }
    std::printf("%d controls: resident %.0f MB at first, %.0f MB after 3 s, %.0f MB at most; the stored record at "
                "most %.2f s old\n",
                sent, baseline, halfway, peak, oldest);
    // At least 10,000 controls, 10 batches, must have been sent within the six seconds.
    EXPECT_GE(sent, 10000);
    // Each frame-rate change opens a new encoder, which costs some memory
    // while the flood lasts; a queue of records would cost far more.
    EXPECT_LT(peak, baseline + 60) << "the process grew with the flood";
    EXPECT_LT(oldest, 2.0) << "the stored record fell behind";

    ASSERT_TRUE(broadcast.signal(SIGTERM));
    EXPECT_EQ(broadcast.wait(30s), 0) << broadcast.errors();
    const auto final = statusRecord();
    ASSERT_TRUE(final);
    const auto event = *final->at("event").get<std::string>();
    // After the flood, a SIGTERM must still leave a final record with a finishing event and
    // encoding false.
    EXPECT_TRUE(event == "finished" || event == "loopback_lost") << event;
    EXPECT_EQ(*final->at("encoding").get<bool>(), false);
}

}  // namespace
}  // namespace tabloom
