#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/AppSettings.h"
#include "core/KeptLaunchValues.h"
#include "shell/LaunchLine.h"

namespace tabloom {

// Launch options a start beside a running copy could not apply, kept in the
// settings folder until the next start there.

// The file in `settingsDir`, and where what cannot be read there is set aside.
std::filesystem::path keptFile(const std::filesystem::path& settingsDir);
std::filesystem::path keptAsideFile(const std::filesystem::path& settingsDir);

// The kept values that serve, and for the terminal each thing there that
// did not (not a regular file, too large, unreadable, a bad value), which
// is set aside. Never blocks, whatever the file is.
struct KeptRead {
    KeptValues values;
    std::vector<std::string> problems;
};
KeptRead readKept(const std::filesystem::path& settingsDir);

// Replaces the file with `values` (removed when there are none),
// atomically and private. False when the folder cannot take it.
bool writeKept(const std::filesystem::path& settingsDir, const KeptValues& values);

// What a start beside a running copy does with the kept values: an option
// whose value differs from the one in effect there is kept (the latest
// wins); one given with the running value drops a pending one, as a later
// value on one line replaces an earlier. A value the next start would not
// take is refused, as a first start refuses it, and changes nothing.
struct KeptChange {
    KeptValues after;
    std::vector<const LaunchValue*> kept;
    std::vector<const LaunchValue*> dropped;
    struct Refusal {
        const LaunchValue* given;
        std::string said;
    };
    std::vector<Refusal> refused;
};
using ValueInEffect = std::function<std::string(const AppSettings::LaunchOption&)>;
using NotTaken = std::function<std::optional<std::string>(const LaunchValue&)>;
KeptChange keptBesideRunningCopy(const KeptValues& before, const std::vector<LaunchValue>& asked,
                                 const ValueInEffect& inEffect, const NotTaken& notTaken = notTakenHere);

// A start beside a running copy: its terminal lines, those the start
// could not do (status 3) apart from the others. A refused value is said
// as a first start says it (with the value still kept for its option).
struct BesideRunningCopy {
    std::vector<std::string> notes;
    std::vector<std::string> refused;
    std::vector<std::string> notApplied;
};
BesideRunningCopy keepBesideRunningCopy(const std::filesystem::path& settingsDir, const LaunchLine& line,
                                        const ValueInEffect& inEffect);

// A start that holds the settings folder takes the kept values: those its
// own line or environment does not give go to `apply` as command-line
// arguments (the executable first); its own win. Returns what it did, for
// the terminal.
using ApplyArguments = std::function<void(const std::vector<std::string>&)>;
std::vector<std::string> takeKept(const std::filesystem::path& settingsDir, const LaunchLine& line,
                                  const ApplyArguments& apply);

}  // namespace tabloom
