/*
 * Reads and writes connection settings kept in a plat::Defaults store, falling back to values in
 * the main bundle's Info.plist. On construction it clears stored values when the build's settings
 * scope changes. In the "production-qv" scope it also drops bases equal to a retired address, and
 * it clears the stored server and endpoint keys once, guarded by a marker flag. Getters prefer a
 * stored value over the Info.plist one, and platform getters resolve keys against GameCatalog's
 * open platform keys. Launch overrides from flags or environment variables are validated with
 * normalizeServer, x9HTTPBase or a platform check before they are written, and each outcome goes
 * to writeLog.
 */
#include "core/AppSettings.h"

#include <boost/url.hpp>
#include <charconv>
#include <cstdlib>

#include "core/GameCatalog.h"
#include "core/MachineID.h"
#include "core/TextUnits.h"
#include "platform/files/Bundle.h"
#include "platform/files/Defaults.h"
#include "platform/net/UrlAuthority.h"
#include "platform/process/ProcessArguments.h"
#include "shared/BuildEnvironment.h"

namespace tabloom {
namespace {

const std::string serverBaseKey = "tabloom.serverBase";
const std::string pineappleServerBaseKey = "tabloom.pineappleServerBase";
const std::string x9EndpointKey = "tabloom.x9Endpoint";
const std::string platformKey = "tabloom.platform";
const std::string lastPlatformPrefix = "tabloom.lastPlatform.";
const std::string lastGameKey = "tabloom.lastGame";
const std::string lobbyAdoptedKey = "tabloom.lobbyAdopted";
// Marks that the one-time clearing of stored bases and the endpoint has run.
const std::string settingsPageRemovedKey = "tabloom.settingsPageRemoved";
// Holds the settings scope that last stamped this store; resetIfEnvironmentChanged compares
// against it.
const std::string settingsEnvironmentKey = "tabloom.settingsEnvironment";

const std::string badFormat = "地址格式不对";

std::string lowercased(std::string_view text) {
    std::string result(text);
    // The char passes through unsigned char so bytes above 127 never reach tolower as negative
    // values.
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Matches "production" itself and any "production-..." scope, such as "production-qv".
bool productionLike(const std::string& scope) { return scope == "production" || scope.starts_with("production-"); }

// The value the command line gives `option`: the last of its flags given.
std::optional<std::string> argumentValue(const std::vector<std::string>& arguments,
                                         const AppSettings::LaunchOption& option) {
    return plat::lastValue(arguments, option.flags);
}

// The value of the launch override whose main flag is `mainFlag`: from the
// command line, else from its variable.
std::optional<std::string> overrideValue(const std::vector<std::string>& arguments, std::string_view mainFlag,
                                         const AppSettings::EnvironmentLookup& environment) {
    const AppSettings::LaunchOption* option = AppSettings::launchOption(mainFlag);
    // An unknown main flag yields nullopt.
    if (!option) return std::nullopt;
    // A value given on the command line wins over the variable, whatever the variable holds.
    if (auto value = argumentValue(arguments, *option)) return value;
    return AppSettings::environmentValue(*option, environment);
}

std::string knownPlatforms() {
    std::string keys;
    for (const Game& game : GameCatalog::all())
        for (const GamePlatform& platform : game.platforms) keys += (keys.empty() ? "" : ", ") + platform.key;
    return keys;
}

bool platformIsOpen(const std::string& key) {
    return GameCatalog::openGame(key, GameCatalog::openPlatformKeys()).has_value();
}

}  // namespace

AppSettings::AppSettings(std::shared_ptr<plat::Defaults> defaults, LogFunction logLine)
    : defaults_(std::move(defaults)), log_("settings"), logLine_(std::move(logLine)) {
    const std::string scope = BuildEnvironment::settingsScope();
    // The reset runs first, so the retired-address cleanup and the one-time clearing act on the
    // store as it stands after the reset.
    resetIfEnvironmentChanged(*defaults_, scope);
    if (scope == "production-qv") {
        // Bases stored by builds that shipped the retired gateway address.
        const std::string retired = BuildEnvironment::string("TabloomRetiredServerURL");
        if (!retired.empty()) {
            // Only a stored value exactly equal to the retired address is removed. An empty
            // retired string removes nothing.
            for (const std::string& key : {serverBaseKey, pineappleServerBaseKey})
                if (defaults_->string(key) == retired) defaults_->remove(key);
        }
    }
    // A missing flag counts as not yet done. Setting the flag afterwards keeps any values stored
    // later on through future launches.
    if (defaults_->boolean(settingsPageRemovedKey) != true) {
        defaults_->remove(std::vector<std::string>{serverBaseKey, pineappleServerBaseKey, x9EndpointKey});
        defaults_->set(settingsPageRemovedKey, true);
    }
}

AppSettings& AppSettings::shared() {
    static AppSettings instance(plat::Defaults::standard());
    return instance;
}

const std::set<std::string>& AppSettings::pineapplePlatforms() {
    static const std::set<std::string> keys{"ypk", "hh"};
    return keys;
}

AppSettings::NormalizedServer AppSettings::normalizeServer(std::string_view input) {
    std::string text = TextUnits::trimmed(input);
    // Blank input gives neither a value nor an error, unlike malformed input, which gives an
    // error.
    if (text.empty()) return {};
    if (text.find("://") == std::string::npos) text = "ws://" + text;
    auto parsed = boost::urls::parse_uri_reference(text);
    if (!parsed) return {std::nullopt, badFormat};
    boost::urls::url url = *parsed;

    std::string scheme = url.has_scheme() ? lowercased(url.scheme()) : "";
    // http and https fold into ws and wss. Any other scheme is rejected.
    if (scheme == "ws" || scheme == "http")
        scheme = "ws";
    else if (scheme == "wss" || scheme == "https")
        scheme = "wss";
    else
        return {std::nullopt, "只支持 ws:// 或 wss://"};

    if (!url.has_authority() || url.encoded_host().empty()) return {std::nullopt, "缺少主机名/IP"};

    if (url.has_port()) {
        std::string_view port = url.port();
        // A trailing colon with no digits, as in "host:", simply drops the empty port.
        if (port.empty()) {
            url.remove_port();
        } else {
            unsigned long number = 0;
            auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
            // from_chars must consume every character and land in 1..65535, so "0", "70000" and
            // "80a" all fail.
            if (error != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535)
                return {std::nullopt, "端口不对"};
        }
    }
    // A host or port that libcurl and the resolver read differently would
    // be stored as an address other than the one typed.
    if (!plat::readsLikeCurl(*parsed) || !plat::namesAHost(*parsed)) return {std::nullopt, badFormat};

    std::string path(url.encoded_path());
    // One "/ws/stream" suffix is stripped before trailing slashes are trimmed, so streamURL can
    // append it without doubling. Because of that order, "…/ws/stream/" keeps its "/ws/stream".
    if (path.ends_with("/ws/stream")) path.resize(path.size() - std::string_view("/ws/stream").size());
    while (path.ends_with('/')) path.pop_back();
    url.set_encoded_path(path);
    // Query, fragment and credentials are dropped, leaving only scheme, host, port and path in the
    // stored base.
    url.remove_query();
    url.remove_fragment();
    url.remove_userinfo();
    url.set_scheme(scheme);
    std::string value(url.buffer());
    if (value.empty()) return {std::nullopt, badFormat};
    return {value, std::nullopt};
}

void AppSettings::resetIfEnvironmentChanged(plat::Defaults& defaults, const std::string& current) {
    // With no stamp, production-like scopes and "tabloom-test-qv" count as "unstamped" and so
    // reset on first run. Other scopes treat a missing stamp as matching and keep their values.
    std::string previous = defaults.string(settingsEnvironmentKey)
                               .value_or(productionLike(current) || current == "tabloom-test-qv" ? "unstamped" : current);
    if (previous != current) {
        defaults.remove(std::vector<std::string>{serverBaseKey, pineappleServerBaseKey, x9EndpointKey});
        std::vector<std::string> cached;
        // Account and open-platform caches are found by key prefix and dropped along with the
        // bases.
        for (const std::string& key : defaults.keys())
            if (key.starts_with("tabloom.account.") || key.starts_with("tabloom.openPlatforms.")) cached.push_back(key);
        defaults.remove(cached);
    }
    // The stamp is written on every call, whether or not the scope changed.
    defaults.set(settingsEnvironmentKey, current);
}

std::string AppSettings::infoString(const std::string& key) {
    return TextUnits::trimmed(plat::Bundle::main()->string(key).value_or(""));
}

std::optional<std::string> AppSettings::processEnvironment(const std::string& name) {
    if (const char* value = std::getenv(name.c_str())) return std::string(value);
    return std::nullopt;
}

std::string AppSettings::storedOrBuiltInServer(const std::string& key, const std::string& infoKey) const {
    // Until BuildEnvironment is ready, both server getters return "" even when a value is stored.
    if (!BuildEnvironment::isReady()) return "";
    if (auto stored = defaults_->string(key)) return *stored;
    // The Info.plist value also goes through normalizeServer, so an invalid built-in address gives
    // "".
    return normalizeServer(infoString(infoKey)).value.value_or("");
}

std::string AppSettings::serverBase() const { return storedOrBuiltInServer(serverBaseKey, "TabloomDefaultServerURL"); }

std::string AppSettings::pineappleServerBase() const {
    return storedOrBuiltInServer(pineappleServerBaseKey, "TabloomPineappleServerURL");
}

std::string AppSettings::activeServerBase() const {
    // The pineapple platforms use their own base only when it is non-empty; otherwise they fall
    // back to the main base.
    if (pineapplePlatforms().contains(platform())) {
        std::string pineapple = pineappleServerBase();
        if (!pineapple.empty()) return pineapple;
    }
    return serverBase();
}

std::string AppSettings::x9Endpoint() const {
    if (!BuildEnvironment::isReady()) return "";
    // A stored empty endpoint falls through to Info.plist, whereas a stored empty server base is
    // returned as it is.
    if (auto stored = defaults_->string(x9EndpointKey); stored && !stored->empty()) return *stored;
    return infoString("TabloomX9Endpoint");
}

std::optional<std::string> AppSettings::streamURL() const {
    std::string base = activeServerBase();
    if (base.empty()) return std::nullopt;
    std::string text = base + "/ws/stream";
    // parse_uri needs an absolute URI; a base that does not yield one gives nullopt.
    if (!boost::urls::parse_uri(text)) return std::nullopt;
    return text;
}

std::string AppSettings::platform() const {
    return GameCatalog::resolvePlatform(defaults_->string(platformKey), GameCatalog::openPlatformKeys());
}

void AppSettings::setPlatform(const std::string& key) {
    const PlatformSet& open = GameCatalog::openPlatformKeys();
    std::string resolved = GameCatalog::resolvePlatform(key, open);
    defaults_->set(platformKey, resolved);
    // The resolved key is always stored as the platform. It is remembered per game only when it
    // belongs to an open game.
    if (auto game = GameCatalog::openGame(resolved, open)) defaults_->set(lastPlatformPrefix + game->id, resolved);
}

std::optional<std::string> AppSettings::lastPlatform(const std::string& gameId) const {
    auto game = GameCatalog::openGameById(gameId, GameCatalog::openPlatformKeys());
    if (!game) return std::nullopt;
    if (auto stored = defaults_->string(lastPlatformPrefix + gameId)) {
        // A remembered platform counts only while the game still lists it. Otherwise the game's
        // first platform is returned, which requires an open game to list at least one.
        for (const GamePlatform& platform : game->platforms)
            if (platform.key == *stored) return *stored;
    }
    return game->platforms.front().key;
}

std::optional<std::string> AppSettings::lastGameID() const {
    auto stored = defaults_->string(lastGameKey);
    // A stored game that is no longer open reads as none.
    if (stored && GameCatalog::openGameById(*stored, GameCatalog::openPlatformKeys())) return stored;
    return std::nullopt;
}

void AppSettings::adoptLastGameOnce(bool loggedIn) {
    if (defaults_->boolean(lobbyAdoptedKey) == true) return;
    // The flag is set before any check, so this runs at most once per store, even for a logged-out
    // user.
    defaults_->set(lobbyAdoptedKey, true);
    // Nothing is written when logged out or when a still-open last game already exists.
    if (!loggedIn || lastGameID()) return;
    if (auto game = GameCatalog::openGame(platform(), GameCatalog::openPlatformKeys()))
        defaults_->set(lastGameKey, game->id);
    else
        defaults_->remove(lastGameKey);
}

const std::vector<AppSettings::LaunchOption>& AppSettings::launchOptions() {
    // The first flag of each option is its main flag, used by launchOption and launchValueProblem.
    // "--server" is an alias for "--server-url".
    static const std::vector<LaunchOption> options{
        {{"--server-url", "--server"}, "URL", "TABLOOM_SERVER_URL", "The gateway's base (ws:// or wss://)."},
        {{"--pineapple-server-url"}, "URL", "TABLOOM_PINEAPPLE_SERVER_URL", "The pineapple platforms' gateway base."},
        {{"--x9-endpoint"}, "URL", "TABLOOM_X9_ENDPOINT", "The account service's WebSocket endpoint."},
        {{"--platform"}, "KEY", "TABLOOM_PLATFORM", "The game platform, an open one such as wpk."},
    };
    return options;
}

std::optional<std::string> AppSettings::environmentValue(const LaunchOption& option,
                                                        const EnvironmentLookup& environment) {
    // An empty lookup function means no variable is ever read.
    auto value = environment ? environment(option.variable) : std::nullopt;
    // Set but empty reads as not set: a cleared variable overrides nothing.
    if (value && value->empty()) return std::nullopt;
    return value;
}

std::optional<std::string> AppSettings::launchValueProblem(const LaunchOption& option, const std::string& value) {
    const std::string& flag = option.flags.front();
    // Length is checked before content, so an oversized address never reaches normalizeServer.
    if (value.size() > longestLaunchValue)
        return "too long (" + std::to_string(value.size()) + " bytes, at most " + std::to_string(longestLaunchValue) +
               ")";
    if (flag == "--server-url" || flag == "--pineapple-server-url") {
        const NormalizedServer normalized = normalizeServer(value);
        if (normalized.value) return std::nullopt;
        return "no gateway address (" + normalized.error.value_or(badFormat) + ")";
    }
    if (flag == "--x9-endpoint") {
        if (x9HTTPBase(value)) return std::nullopt;
        return "no account-service endpoint (ws:// or wss://)";
    }
    if (flag == "--platform") {
        // Any catalog platform passes here, open or not; whether it is open is checked by
        // launchValueNotTaken.
        for (const Game& game : GameCatalog::all())
            for (const GamePlatform& platform : game.platforms)
                if (platform.key == value) return std::nullopt;
        return "no game platform (one of " + knownPlatforms() + ")";
    }
    // An option this function does not know about has no problem.
    return std::nullopt;
}

std::string AppSettings::launchValueToStore(const LaunchOption& option, const std::string& value) {
    const std::string& flag = option.flags.front();
    // When normalization fails, the raw value comes back unchanged.
    if (flag == "--server-url" || flag == "--pineapple-server-url") return normalizeServer(value).value.value_or(value);
    return value;
}

const AppSettings::LaunchOption* AppSettings::launchOption(std::string_view mainFlag) {
    const auto& options = launchOptions();
    const auto option = std::find_if(options.begin(), options.end(),
                                     [&](const LaunchOption& o) { return o.flags.front() == mainFlag; });
    return option == options.end() ? nullptr : &*option;
}

std::optional<std::string> AppSettings::launchValueNotTaken(const LaunchOption& option, const std::string& value) {
    // Only "--platform" can be refused here, and only for a platform that is not open.
    if (option.flags.front() != "--platform" || platformIsOpen(value)) return std::nullopt;
    std::string open;
    for (const std::string& key : GameCatalog::openPlatformKeys()) open += (open.empty() ? "" : ", ") + key;
    // The open keys are listed with ", ", or "none" when there are no open keys.
    return "it is not an open platform here (open: " + (open.empty() ? std::string("none") : open) + ")";
}

std::string AppSettings::launchValueInEffect(const LaunchOption& option, const plat::Defaults& stored) {
    const std::string& flag = option.flags.front();
    // This matches storedOrBuiltInServer, but reads the given store and skips the readiness check.
    const auto storedOrBuiltIn = [&](const std::string& key, const std::string& infoKey) {
        if (auto value = stored.string(key)) return *value;
        return normalizeServer(infoString(infoKey)).value.value_or("");
    };
    if (flag == "--server-url") return storedOrBuiltIn(serverBaseKey, "TabloomDefaultServerURL");
    if (flag == "--pineapple-server-url") return storedOrBuiltIn(pineappleServerBaseKey, "TabloomPineappleServerURL");
    if (flag == "--x9-endpoint") {
        if (auto value = stored.string(x9EndpointKey); value && !value->empty()) return *value;
        return infoString("TabloomX9Endpoint");
    }
    if (flag == "--platform") return GameCatalog::resolvePlatform(stored.string(platformKey), GameCatalog::openPlatformKeys());
    return "";
}

void AppSettings::importLaunchOverrides(const std::vector<std::string>& arguments,
                                        const EnvironmentLookup& environment) {
    // Before BuildEnvironment is ready, no override is imported or logged.
    if (!BuildEnvironment::isReady()) return;

    struct ServerOverride {
        const char* flag;
        // The reference binds to a file-level key string, which outlives this array.
        const std::string& key;
        const char* setLine;
        const char* invalidLine;
    };
    const ServerOverride servers[] = {
        {"--server-url", serverBaseKey, "启动参数设置服务器 = ",
         "启动参数服务器地址无效:"},
        {"--pineapple-server-url", pineappleServerBaseKey,
         "启动参数设置菠萝服务器 = ", "启动参数菠萝服务器地址无效:"},
    };
    for (const ServerOverride& server : servers) {
        auto raw = overrideValue(arguments, server.flag, environment);
        if (!raw) continue;
        NormalizedServer normalized = normalizeServer(*raw);
        // An invalid address is only logged and leaves the stored base as it was.
        if (normalized.value) {
            defaults_->set(server.key, *normalized.value);
            writeLog(server.setLine + DiagLog::excerpt(*normalized.value));
        } else {
            writeLog(server.invalidLine + DiagLog::excerpt(normalized.error.value_or(*raw)));
        }
    }

    if (auto endpoint = overrideValue(arguments, "--x9-endpoint", environment)) {
        if (x9HTTPBase(*endpoint)) {
            defaults_->set(x9EndpointKey, *endpoint);
            // The log records only that the endpoint was set, not the endpoint itself.
            writeLog("启动参数设置算力平台端点");
        } else {
            writeLog("启动参数算力平台端点无效");
        }
    }

    if (auto key = overrideValue(arguments, "--platform", environment)) {
        // A platform that is not open is ignored and nothing is logged.
        if (platformIsOpen(*key)) {
            setPlatform(*key);
            writeLog("启动参数设置平台 = " + *key);
        }
    }
}

void AppSettings::writeLog(std::string_view line) const {
    // An injected log function replaces the DiagLog entirely rather than adding to it.
    if (logLine_)
        logLine_(line);
    else
        log_.log(line);
}

}  // namespace tabloom
