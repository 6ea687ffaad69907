#include "support/PortalStack.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace tabloom::test {
namespace {

constexpr const char* desktopName = "tabloomtest";
constexpr const char* backendName = "org.freedesktop.impl.portal.desktop.tabloomtest";
constexpr const char* portalProgram = "/usr/libexec/xdg-desktop-portal";
constexpr const char* permissionStoreProgram = "/usr/libexec/xdg-permission-store";

// Single-quotes a word for /bin/sh, closing and reopening the quotes around each quote mark: it's
// becomes 'it'\''s'.
std::string quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Searches PATH for an executable program, using "/usr/bin:/bin" when PATH is unset; empty entries
// are skipped instead of meaning the current folder.
std::optional<std::string> onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The `<=` lets a final entry after the last colon be examined.
    while (start <= folders.size()) {
        const auto end = folders.find(':', start);
        const auto folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto candidate = std::filesystem::path(folder) / program;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

void writeFile(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

// The portal and permission store are checked at fixed paths; the rest are looked up on PATH.
std::vector<std::string> PortalStack::missingPrograms() {
    std::vector<std::string> missing;
    for (const char* program : {"dbus-daemon", "pipewire", "wireplumber", "setpriv"})
        if (!onPath(program)) missing.push_back(program);
    for (const char* program : {portalProgram, permissionStoreProgram})
        if (::access(program, X_OK) != 0) missing.push_back(program);
    return missing;
}

PortalStack::PortalStack(const std::filesystem::path& dir, Setup setup) : dir_(dir) {
    namespace fs = std::filesystem;
    // The runtime folder must be private to its owner, hence the chmod to 0700 right after
    // creation.
    for (const char* folder : {"run", "home", "portals", "services", "logs"}) fs::create_directories(dir_ / folder);
    ::chmod((dir_ / "run").c_str(), 0700);

    // The bus listens at run/bus, which environment() hands to clients, and starts services from
    // the services folder on demand; its policy allows every send and every name.
    writeFile(dir_ / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n  <type>session</type>\n  <listen>unix:path=" + (dir_ / "run" / "bus").string() +
                  "</listen>\n  <auth>EXTERNAL</auth>\n  <servicedir>" + (dir_ / "services").string() +
                  "</servicedir>\n  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                  "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
    // Lets the bus start the permission store when the portal first calls it.
    writeFile(dir_ / "services" / "org.freedesktop.impl.portal.PermissionStore.service",
              std::string("[D-BUS Service]\nName=org.freedesktop.impl.portal.PermissionStore\nExec=") +
                  permissionStoreProgram + "\n");
    // Without this file the bus cannot start the portal, so a test can check how its absence is
    // handled.
    if (setup.portal) {
        writeFile(dir_ / "services" / "org.freedesktop.portal.Desktop.service",
                  std::string("[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=") + portalProgram + "\n");
    }
    // UseIn matches XDG_CURRENT_DESKTOP, so the portal picks this backend; without screenCast the
    // backend names Inhibit instead.
    writeFile(dir_ / "portals" / (std::string(desktopName) + ".portal"),
              std::string("[portal]\nDBusName=") + backendName + "\nInterfaces=" +
                  (setup.screenCast ? "org.freedesktop.impl.portal.ScreenCast" : "org.freedesktop.impl.portal.Inhibit") +
                  "\nUseIn=" + desktopName + "\n");

    // The bus prints its address on stdout; that line is the sign it serves.
    bus_ = start("dbus-daemon", {"--config-file=" + (dir_ / "bus.conf").string(), "--nofork", "--print-address=1"},
                 "dbus");
    if (!bus_ || !bus_->waitForLine([](const std::string& line) { return line.rfind("unix:", 0) == 0; })) {
        problem_ = "dbus-daemon did not start";
        return;
    }
    pipewire_ = start("pipewire", {}, "pipewire");
    // Its socket is there once it serves; it writes nothing to say so.
    const auto socket = dir_ / "run" / "pipewire-0";
    // Polls every 10 ms, for up to 2000 tries, about 20 seconds.
    for (int i = 0; i < 2000 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!fs::exists(socket)) {
        problem_ = "pipewire did not start";
        return;
    }
    wireplumber_ = start("wireplumber", {}, "wireplumber");
    std::vector<std::string> standinArguments{"--bus-name", backendName};
    standinArguments.insert(standinArguments.end(), setup.standinArguments.begin(), setup.standinArguments.end());
    standin_ = start(TABLOOM_SCREENCAST_STANDIN_PATH, standinArguments, "standin");
    if (!standin_ || !standinSaid("ready")) problem_ = "the stand-in ScreenCast backend did not start";
}

PortalStack::~PortalStack() {
    // The users first, the bus last: the portal ends with its bus.
    standin_.reset();
    wireplumber_.reset();
    pipewire_.reset();
    bus_.reset();
}

// Entries without a value are skipped; start removes those variables itself with env -u.
std::string PortalStack::environmentWords() const {
    std::string words;
    for (const auto& [name, value] : environment())
        if (value) words += " " + quoted(name + "=" + *value);
    return words;
}

// A value of nullopt marks a variable the stack's programs must not inherit.
Environment PortalStack::environment() const {
    const auto home = dir_ / "home";
    return {
        {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "run" / "bus").string()},
        {"XDG_SESSION_TYPE", "wayland"},
        {"XDG_CURRENT_DESKTOP", desktopName},
        {"XDG_DESKTOP_PORTAL_DIR", (dir_ / "portals").string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_STATE_HOME", (home / "state").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
        {"HOME", home.string()},
        {"DISPLAY", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
    };
}

std::unique_ptr<ChildProcess> PortalStack::start(const std::string& program, const std::vector<std::string>& arguments,
                                                 const std::string& logName) {
    // Through a shell: the stack's environment, its chatter in a log of its
    // own, and an end with the test however the test ends.
    std::string command = "exec setpriv --pdeathsig TERM env -u DISPLAY -u WAYLAND_DISPLAY" + environmentWords() +
                          " " + quoted(program);
    for (const auto& argument : arguments) command += " " + quoted(argument);
    // Only stderr goes to the log file; stdout stays with ChildProcess, which is where waitForLine
    // reads.
    command += " 2>" + quoted((dir_ / "logs" / (logName + ".log")).string());
    try {
        return std::make_unique<ChildProcess>("/bin/sh", std::vector<std::string>{"-c", command});
    } catch (const std::exception&) {
        // A program that fails to start leaves its member null, which the constructor reports
        // through problem_.
        return nullptr;
    }
}

bool PortalStack::standinSaid(const std::string& prefix, std::chrono::milliseconds limit, std::size_t from) {
    return standin_ &&
           standin_->waitForLine([&](const std::string& line) { return line.rfind(prefix, 0) == 0; }, limit, from)
               .has_value();
}

std::vector<std::string> PortalStack::standinLines() const { return standin_ ? standin_->lines() : std::vector<std::string>{}; }

std::string PortalStack::logs() const {
    std::string text = "stand-in:";
    for (const auto& line : standinLines()) text += "\n  " + line;
    std::error_code error;
    // The error_code keeps a missing logs folder from throwing; the listing is then simply empty.
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "logs", error)) {
        std::ifstream in(entry.path());
        std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Keeps only the last 4000 characters of each log, marked with "...".
        if (contents.size() > 4000) contents = "..." + contents.substr(contents.size() - 4000);
        text += "\n" + entry.path().filename().string() + ":\n" + contents;
    }
    // The capture process's own log, in the data folder it got here.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_ / "home", error)) {
        if (entry.path().filename() != "extension.log") continue;
        std::ifstream in(entry.path());
        text += "\nextension.log:\n" + std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return text;
}

void PortalStack::signalStandin(int number) {
    if (standin_) ::kill(standin_->pid(), number);
}

void PortalStack::stopBus() { bus_.reset(); }

void PortalStack::stopPipeWire() {
    // wireplumber is stopped before the pipewire it works with.
    wireplumber_.reset();
    pipewire_.reset();
}

}  // namespace tabloom::test
