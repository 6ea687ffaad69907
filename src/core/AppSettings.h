#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/DiagLog.h"

namespace tabloom {

namespace plat {
class Defaults;
}

// The user's and the build's connection settings: gateway bases, the
// compute-platform endpoint, the selected platform and the game memory.
// Main thread only; every getter reads the defaults and Info.plist afresh.
class AppSettings {
public:
    struct NormalizedServer {
        std::optional<std::string> value;
        std::optional<std::string> error;
        bool operator==(const NormalizedServer&) const = default;
    };

    using LogFunction = std::function<void(std::string_view)>;
    using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;

    // Runs the scope reset, the retired-address cleanup and the one-shot
    // migration. Log lines go to `logLine`, else to `log`.
    explicit AppSettings(std::shared_ptr<plat::Defaults> defaults, LogFunction logLine = {});

    // Over the standard defaults; created on first use.
    static AppSettings& shared();

    static const std::set<std::string>& pineapplePlatforms();
    static NormalizedServer normalizeServer(std::string_view input);
    static void resetIfEnvironmentChanged(plat::Defaults& defaults, const std::string& current);
    // The Info.plist string trimmed at both ends; "" when absent or not a string.
    static std::string infoString(const std::string& key);
    // One launch override: its flags (the first is the main one), the value
    // it takes, the environment variable read when no flag gives one, and a
    // short line for the program's help.
    struct LaunchOption {
        std::vector<std::string> flags;
        std::string valueName;
        std::string variable;
        std::string summary;
    };
    // Every override importLaunchOverrides reads, in its order.
    static const std::vector<LaunchOption>& launchOptions();
    // The option whose first flag is `mainFlag`; nullptr when none is.
    static const LaunchOption* launchOption(std::string_view mainFlag);
    // Longer than any real address or key.
    static constexpr std::size_t longestLaunchValue = 2048;
    // The value of `option`'s variable; nullopt when it is not set or empty.
    static std::optional<std::string> environmentValue(const LaunchOption& option, const EnvironmentLookup& environment);
    // Why `value` cannot serve `option`, to follow "VALUE is ": an address
    // that is none, an endpoint that gives no base, a platform no game holds,
    // over longestLaunchValue. nullopt when it can.
    static std::optional<std::string> launchValueProblem(const LaunchOption& option, const std::string& value);
    // What importLaunchOverrides stores for a valid `value`, and what `stored`
    // gives the option now (its stored value, else the built-in one): equal
    // when giving the option changes nothing.
    static std::string launchValueToStore(const LaunchOption& option, const std::string& value);
    // Why importLaunchOverrides would not take a valid `value` in this copy
    // now: a platform that is not open here. nullopt when it takes it.
    static std::optional<std::string> launchValueNotTaken(const LaunchOption& option, const std::string& value);
    static std::string launchValueInEffect(const LaunchOption& option, const plat::Defaults& stored);
    // The process environment as an EnvironmentLookup.
    static std::optional<std::string> processEnvironment(const std::string& name);

    std::string serverBase() const;
    std::string pineappleServerBase() const;
    std::string activeServerBase() const;
    std::string x9Endpoint() const;
    // activeServerBase + "/ws/stream"; nullopt when the base is empty or the
    // text is no URL.
    std::optional<std::string> streamURL() const;

    std::string platform() const;
    void setPlatform(const std::string& key);
    std::optional<std::string> lastPlatform(const std::string& gameId) const;
    std::optional<std::string> lastGameID() const;
    void adoptLastGameOnce(bool loggedIn);

    // `arguments` starts with the executable path.
    void importLaunchOverrides(const std::vector<std::string>& arguments, const EnvironmentLookup& environment);

    const std::shared_ptr<plat::Defaults>& defaults() const { return defaults_; }
    const DiagLog& log() const { return log_; }

private:
    std::string storedOrBuiltInServer(const std::string& key, const std::string& infoKey) const;
    void writeLog(std::string_view line) const;

    std::shared_ptr<plat::Defaults> defaults_;
    DiagLog log_;
    LogFunction logLine_;
};

}  // namespace tabloom
