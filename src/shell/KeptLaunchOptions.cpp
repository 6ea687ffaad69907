#include "shell/KeptLaunchOptions.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files/FileLock.h"
#include "platform/files/Files.h"
#include "platform/files/OwnFolder.h"

namespace tabloom {
namespace {

// A kept value as it is stored, which is printable ASCII (a URL without the
// blanks around it, a platform key); a long one is cut.
std::string shown(const std::string& flag, const std::string& value) {
    constexpr std::size_t longest = 100;
    const AppSettings::LaunchOption* option = AppSettings::launchOption(flag);
    const std::string stored = option ? AppSettings::launchValueToStore(*option, value) : value;
    return stored.size() <= longest ? stored : stored.substr(0, longest) + "…";
}

std::optional<std::string> notTaken(const std::string& flag, const std::string& value) {
    const AppSettings::LaunchOption* option = AppSettings::launchOption(flag);
    return option ? AppSettings::launchValueNotTaken(*option, value) : std::nullopt;
}

// Starts on one folder at once take turns with the file, so none loses
// what another kept; a holder only reads and writes it, and a start waits
// no longer than this before it goes on alone.
constexpr std::chrono::milliseconds keptLockWait{1000};

const std::string keptName = "launch.kept";
const std::string asideName = "launch.kept.bad";

// Every act on the kept file goes through the settings folder as one walk
// reached it, the lock's included.
plat::OwnFolder settingsFolder(const std::filesystem::path& settingsDir) { return plat::OwnFolder::reach(settingsDir); }

plat::FileLock keptLock(const plat::OwnFolder& folder) {
    return plat::FileLock(folder.fd(), "launch.kept.lock", std::chrono::steady_clock::now() + keptLockWait);
}

// Moves what is in the file's place aside, replacing what an earlier start
// set aside there (a file, a link or an empty folder, never a folder's contents).
std::string setAside(const plat::OwnFolder& folder) {
    if (!folder.remove(asideName) && errno == EISDIR) ::unlinkat(folder.fd(), asideName.c_str(), AT_REMOVEDIR);
    if (folder.rename(keptName, asideName)) return "it is set aside as " + asideName;
    return std::string("it cannot be set aside (") + std::strerror(errno) + ") and stays";
}

KeptRead readKeptIn(const plat::OwnFolder& folder, const std::filesystem::path& settingsDir) {
    const auto file = keptFile(settingsDir);
    const plat::OwnFileRead read = plat::readOwnFile(folder, keptName, keptMaxBytes);
    KeptRead kept;
    if (read.problem) {
        kept.problems.push_back(file.string() + " " + *read.problem + ": nothing in it is used, " + setAside(folder));
        return kept;
    }
    if (!read.contents) return kept;
    KeptParse parsed = parseKeptValues(*read.contents);
    kept.values = std::move(parsed.values);
    for (const std::string& problem : parsed.problems)
        kept.problems.push_back(file.string() + ": " + problem + ", it is not used");
    if (!kept.problems.empty()) kept.problems.push_back(file.string() + " held what is not used: " + setAside(folder));
    return kept;
}

bool writeKeptIn(const plat::OwnFolder& folder, const KeptValues& values) {
    if (values.empty()) return folder.remove(keptName) || errno == ENOENT;
    return folder.replace(keptName, keptText(values), 0600);
}

}  // namespace

std::filesystem::path keptFile(const std::filesystem::path& settingsDir) { return settingsDir / "launch.kept"; }
std::filesystem::path keptAsideFile(const std::filesystem::path& settingsDir) { return settingsDir / "launch.kept.bad"; }

KeptRead readKept(const std::filesystem::path& settingsDir) {
    return readKeptIn(settingsFolder(settingsDir), settingsDir);
}

bool writeKept(const std::filesystem::path& settingsDir, const KeptValues& values) {
    return writeKeptIn(settingsFolder(settingsDir), values);
}

KeptChange keptBesideRunningCopy(const KeptValues& before, const std::vector<LaunchValue>& asked,
                                 const ValueInEffect& inEffect, const NotTaken& notTaken) {
    KeptChange change{before, {}, {}, {}};
    for (const LaunchValue& given : asked) {
        const std::string& flag = given.option->flags.front();
        // Kept, it would only be refused at the next start.
        if (auto said = notTaken(given)) {
            change.refused.push_back({&given, *said});
            continue;
        }
        if (AppSettings::launchValueToStore(*given.option, given.value) == inEffect(*given.option)) {
            if (change.after.erase(flag) > 0) change.dropped.push_back(&given);
            continue;
        }
        change.after[flag] = given.value;
        change.kept.push_back(&given);
    }
    return change;
}

BesideRunningCopy keepBesideRunningCopy(const std::filesystem::path& settingsDir, const LaunchLine& line,
                                        const ValueInEffect& inEffect) {
    BesideRunningCopy said;
    if (line.screenshot)
        said.notApplied.push_back("--screenshot " + *line.screenshot + ": only a starting copy writes its first frame");
    if (line.probe) said.notApplied.push_back("--probe " + *line.probe + ": only a starting copy probes its window");
    if (line.launchValues.empty()) return said;

    const plat::OwnFolder folder = settingsFolder(settingsDir);
    const plat::FileLock turn = keptLock(folder);
    KeptRead read = readKeptIn(folder, settingsDir);
    said.notes = std::move(read.problems);
    // What a bad file held is set aside; the values that served are written anew.
    const KeptValues onDisk = said.notes.empty() ? read.values : KeptValues{};
    const KeptChange change = keptBesideRunningCopy(read.values, line.launchValues, inEffect);
    const bool written = change.after == onDisk || writeKeptIn(folder, change.after);
    const int writeError = errno;
    const std::string unwritten = keptFile(settingsDir).string() + " cannot be written (" + std::strerror(writeError) + ")";
    for (const KeptChange::Refusal& refusal : change.refused) {
        said.refused.push_back(refusal.said);
        const std::string& flag = refusal.given->option->flags.front();
        if (change.after.contains(flag))
            said.refused.push_back(refusal.given->givenAs + ": the value kept for the next start (" +
                                   shown(flag, change.after.at(flag)) + ") stays");
    }
    for (const LaunchValue* dropped : change.dropped) {
        const std::string& flag = dropped->option->flags.front();
        if (written)
            said.notes.push_back(dropped->givenAs + ": the value kept for the next start (" +
                                 shown(flag, read.values.at(flag)) + ") is dropped, that copy runs with this one");
        else
            said.notApplied.push_back(dropped->givenAs + ": the value kept for the next start (" +
                                      shown(flag, read.values.at(flag)) + ") stays, " + unwritten);
    }
    for (const LaunchValue* kept : change.kept) {
        if (written)
            said.notApplied.push_back(kept->givenAs + ": kept, it takes effect at the next start");
        else
            said.notApplied.push_back(kept->givenAs + ": not kept either, " + unwritten);
    }
    return said;
}

std::vector<std::string> takeKept(const std::filesystem::path& settingsDir, const LaunchLine& line,
                                  const ApplyArguments& apply) {
    // What a start beside an earlier copy left when it was ended mid-write.
    const plat::OwnFolder folder = settingsFolder(settingsDir);
    folder.removeLeftTemporaries(keptName);
    if (!folder.stat(keptName)) return {};
    const plat::FileLock turn = keptLock(folder);
    KeptRead read = readKeptIn(folder, settingsDir);
    const bool setAside = !read.problems.empty();
    std::vector<std::string> said = std::move(read.problems);
    if (read.values.empty()) {
        // An empty file, or one whose every entry was set aside.
        if (!setAside) folder.remove(keptName);
        return said;
    }
    std::vector<std::string> arguments{"tabloom"};
    for (const auto& [flag, value] : read.values) {
        const auto own = std::find_if(line.launchValues.begin(), line.launchValues.end(),
                                      [&](const LaunchValue& given) { return given.option->flags.front() == flag; });
        if (own != line.launchValues.end()) {
            said.push_back(flag + " " + shown(flag, value) + ", kept by an earlier start, is not applied: this start gives " +
                           own->givenAs);
            continue;
        }
        if (auto why = notTaken(flag, value)) {
            said.push_back(flag + " " + shown(flag, value) + ", kept by an earlier start, is not applied: " + *why);
            continue;
        }
        arguments.push_back(flag + "=" + value);
        said.push_back(flag + " " + shown(flag, value) + ", kept by an earlier start, is applied");
    }
    if (arguments.size() > 1) apply(arguments);
    if (!setAside) folder.remove(keptName);
    return said;
}

}  // namespace tabloom
