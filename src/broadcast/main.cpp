// tabloom_broadcast: the capture process. Its main() stands in for the
// broadcast service: it runs the sample handler with frames from a screen
// source until it is told to stop.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "broadcast/ExtensionLog.h"
#include "broadcast/SampleHandler.h"
#include "broadcast/ShortTimeSlice.h"
#include "platform/capture/BroadcastService.h"
#include "platform/capture/PortalScreenSource.h"
#include "platform/capture/RawFileSource.h"
#include "platform/capture/ScreenSourceChoice.h"
#include "platform/capture/TestPatternSource.h"
#include "platform/capture/X11ScreenSource.h"
#include "platform/log/SystemLog.h"
#include "platform/process/NonBlockingOutput.h"
#include "shared/LoopbackProtocol.h"

namespace {

using namespace tabloom;

constexpr const char* usage =
    "Usage: tabloom_broadcast [--source portal|x11|pattern|file] [options]\n"
    "\n"
    "Captures the screen and streams it as H.264 to the Tabloom application over\n"
    "the loopback link. SIGUSR1 pauses the broadcast, SIGUSR2 resumes it, SIGTERM\n"
    "or SIGINT finishes it.\n"
    "\n"
    "Sources:\n"
    "  portal   what the user shares through the desktop's ScreenCast portal\n"
    "           and PipeWire, the default in a Wayland session in place of x11:\n"
    "           the portal asks once, and later recordings take the kept choice.\n"
    "  x11      the X11 screen through shared memory (default; plain GetImage\n"
    "           where the server offers none), grabbed at the screen's refresh\n"
    "           rate (60 Hz when RandR does not tell) as far as the frame rate\n"
    "           asked for keeps them; only what was drawn on since the last grab\n"
    "           is read again.\n"
    "           --display NAME (default $DISPLAY)\n"
    "  pattern  a moving test pattern. --size WxH (default 1170x2532),\n"
    "           --orientation 1|3|6|8 (default 1), --fps N\n"
    "  file     raw BGRA frames read in a loop. --file PATH --size WxH,\n"
    "           --orientation 1|3|6|8 (default 1), --fps N\n"
    "\n"
    "Options:\n"
    "  --fps N  frames a test source delivers per second, 1 to 120 (default 60)\n"
    "  --port N the application's loopback port, in place of the Info.plist's\n"
    "  --parent-pid PID\n"
    "           end with the process PID, which must be this one's parent\n"
    "  --help   show this text\n";

// Bounds of the end: a link that does not close, a log file that does not
// take its lines, never keep the process.
constexpr std::chrono::milliseconds linkCloseWait{600};
constexpr std::chrono::milliseconds logFlushWait{200};

// A source that ends by itself: its reason is the whole line.
constexpr const char* captureDomain = "Tabloom.Capture";

// Screens are grabbed at their refresh rate and the pacing thins them to the
// frame rate the application asks for; a slower source would be thinned below it.
constexpr int defaultFramesPerSecond = 60;

struct Options {
    std::string source;  // empty: the session's screen
    std::string display;
    std::string file;
    int width = 1170;
    int height = 2532;
    std::uint32_t orientation = 1;
    std::optional<int> fps;
    std::optional<std::uint16_t> port;
    std::optional<int> parentPid;
};

bool parseInt(std::string_view text, int& out) {
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

bool parseSize(std::string_view text, int& width, int& height) {
    const auto x = text.find('x');
    return x != std::string_view::npos && parseInt(text.substr(0, x), width) &&
           parseInt(text.substr(x + 1), height) && width > 0 && height > 0 && width <= 16384 && height <= 16384;
}

// Its lines go to the standard error it inherits, the application's
// terminal, and never wait for a reader that stopped: one the terminal
// cannot take at once is dropped, and counted in its own log.
plat::NonBlockingOutput& standardError() {
    // Never destroyed: threads may still run as the process ends.
    static auto* output = new plat::NonBlockingOutput(STDERR_FILENO);
    return *output;
}

// A command line it refuses leaves nothing, its log included.
void sayRefused(const std::string& text) { standardError().write(text); }

// Says why it ends, and ends with `status` once its log has the lines.
int endSaying(int status, const std::string& text) {
    if (!standardError().write(text)) {
        ExtensionLog::shared().log("终端未读取,丢弃标准错误第 " + std::to_string(standardError().dropped()) +
                                   " 行:" + text.substr(0, text.size() - 1));
    }
    ExtensionLog::shared().flush(logFlushWait);
    return status;
}

// The screen source of this desktop session: the portal's in a Wayland session.
std::string sessionScreen() {
    const char* session = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const auto kind = plat::chooseScreenSource(std::nullopt, session ? session : "", wayland ? wayland : "");
    return kind == plat::ScreenSourceKind::portal ? "portal" : "x11";
}

// nullopt after printing the problem; `help` set for --help.
std::optional<Options> parse(int argc, char** argv, bool& help) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            return options;
        }
        if (i + 1 >= argc) {
            sayRefused("tabloom_broadcast: unknown option or missing value: " + std::string(arg) + "\n");
            return std::nullopt;
        }
        const std::string_view value = argv[++i];
        int number = 0;
        if (arg == "--source" && (value == "x11" || value == "portal" || value == "pattern" || value == "file")) {
            options.source = value;
        } else if (arg == "--display") {
            options.display = value;
        } else if (arg == "--file") {
            options.file = value;
        } else if (arg == "--size" && parseSize(value, options.width, options.height)) {
        } else if (arg == "--orientation" && parseInt(value, number) &&
                   (number == 1 || number == 3 || number == 6 || number == 8)) {
            options.orientation = static_cast<std::uint32_t>(number);
        } else if (arg == "--fps" && parseInt(value, number) && number >= 1 && number <= 120) {
            options.fps = number;
        } else if (arg == "--port" && Loopback::parsePort(std::string(value))) {
            options.port = Loopback::parsePort(std::string(value));
        } else if (arg == "--parent-pid" && parseInt(value, number) && number > 1) {
            options.parentPid = number;
        } else {
            sayRefused("tabloom_broadcast: invalid " + std::string(arg) + " " + std::string(value) + "\n");
            return std::nullopt;
        }
    }
    if (options.source.empty()) options.source = sessionScreen();
    if ((options.source == "x11" || options.source == "portal") && options.fps) {
        sayRefused("tabloom_broadcast: --fps is for the test sources; the screen is grabbed at its refresh rate\n");
        return std::nullopt;
    }
    return options;
}

// A source and the frames per second it delivers.
struct OpenedSource {
    std::unique_ptr<plat::ScreenSource> source;
    double framesPerSecond = defaultFramesPerSecond;
};

OpenedSource openSource(const Options& options, std::string& error) {
    const double fps = options.fps.value_or(defaultFramesPerSecond);
    if (options.source == "pattern") {
        return {std::make_unique<plat::TestPatternSource>(options.width, options.height, options.orientation), fps};
    }
    if (options.source == "file") {
        if (options.file.empty()) {
            error = "--source file needs --file PATH";
            return {};
        }
        return {plat::RawFileSource::open(options.file, options.width, options.height, options.orientation, error), fps};
    }
    if (options.source == "portal") return {plat::PortalScreenSource::open(error), defaultFramesPerSecond};
    auto screen = plat::X11ScreenSource::open(options.display, error);
    const double rate = screen && screen->refreshRate() > 0 ? screen->refreshRate() : defaultFramesPerSecond;
    return {std::move(screen), rate};
}

// The kernel ends this process when its parent ends; false when the parent
// has already gone (or is not `parent`), so there is nobody to stream to.
bool endWithParent(int parent) {
    if (prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0) != 0) return false;
    return getppid() == parent;
}

std::unique_ptr<SampleHandler> makeHandler(const Options& options) {
    if (!options.port) return std::make_unique<SampleHandler>();
    return std::make_unique<SampleHandler>(SampleHandler::Wiring{
        &plat::QueueFactory::system(), [port = options.port] { return port; }, SampleHandler::logSink,
        SampleHandler::statusSink});
}

// Turns each frame of the source into a video sample, for the refreshes the
// handler would use: one the pacing would thin out is not grabbed.
class FrameGrabber {
public:
    FrameGrabber(plat::ScreenSource& source, SampleHandler& handler) : source_(source), handler_(handler) {}

    // `uptime`: the refresh the frame belongs to, in seconds.
    std::optional<plat::SampleBuffer> next(double uptime) {
        // Presentation times count on the uptime clock, in microseconds.
        const plat::MediaTime pts{static_cast<std::int64_t>(uptime * 1e6), 1'000'000};
        if (!handler_.wantsVideoAt(pts)) {
            return std::nullopt;
        }
        const auto format = source_.format();
        if (!format) {
            return std::nullopt;
        }
        auto buffer = source_.captureFrame(*format);
        if (!buffer) {
            return std::nullopt;
        }
        return plat::SampleBuffer{buffer, pts, format->orientation};
    }

private:
    plat::ScreenSource& source_;
    SampleHandler& handler_;
};

}  // namespace

int main(int argc, char** argv) {
    bool help = false;
    const auto options = parse(argc, argv, help);
    if (help) {
        // What this start is for: it waits for the terminal to take it.
        std::cout << usage;
        return 0;
    }
    if (!options) {
        sayRefused("Try tabloom_broadcast --help.\n");
        return 2;
    }
    if (options->parentPid && !endWithParent(*options->parentPid))
        return endSaying(1, "tabloom_broadcast: the application that started it has ended\n");
    // The encoder asks for huge pages for its large buffers. Most of each
    // thread's output buffer is never written, but one huge page makes 2 MB of
    // it resident at the first write; this process must stay small.
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    // Before the encoder's threads exist, so that they inherit it; a refusal changes nothing.
    requestShortTimeSlice();
    // Before any thread starts, so every thread inherits the mask.
    if (!plat::BroadcastService::blockLifecycleSignals())
        return endSaying(1, "tabloom_broadcast: cannot block the lifecycle signals\n");
    plat::setPlatformLogSink([](plat::LogLevel, std::string_view tag, std::string_view message) {
        SampleHandler::logSink("[" + std::string(tag) + "] " + std::string(message));
    });

    std::string error;
    auto [source, framesPerSecond] = openSource(*options, error);
    if (!source) return endSaying(2, "tabloom_broadcast: " + error + "\n");

    auto handler = makeHandler(*options);
    // A source that ends by itself (sharing stopped from the desktop) ends the broadcast with its reason.
    source->setEndHandler([target = handler.get()](const std::string& reason) {
        target->finishBroadcastWithError({captureDomain, 1, reason});
    });
    struct Unhook {
        plat::ScreenSource& source;
        ~Unhook() { source.setEndHandler(nullptr); }
    } unhook{*source};
    FrameGrabber grabber(*source, *handler);
    plat::BroadcastService service(
        *handler, [&grabber](double uptime) { return grabber.next(uptime); }, 1.0 / framesPerSecond);
    if (auto failure = service.run()) {
        if (failure->domain == captureDomain)
            return endSaying(1, "tabloom_broadcast: " + failure->localizedDescription + "\n");
        return endSaying(1, "tabloom_broadcast: " + failure->localizedDescription + " (" + failure->domain + " #" +
                                std::to_string(failure->code) + ")\n");
    }
    // The link closes 0.3 s after the finish; the process ends once it has,
    // with the last status record stored and the last log lines written.
    handler->waitUntilStopped(linkCloseWait);
    handler->flushStatus();
    ExtensionLog::shared().flush(logFlushWait);
    return 0;
}
