// Local files a user, a bug or another program filled with junk: the
// settings suite, the app group's suite and the keychain's fallback file
// are read within a fixed size and depth, set aside with a line saying so,
// and cost the process a few MiB at most.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <mutex>

#include "platform/Defaults.h"
#include "platform/Keychain.h"
#include "platform/ManualScheduler.h"
#include "platform/SystemLog.h"
#include "support/TempDir.h"

namespace tabloom::plat {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t MiB = 1024 * 1024;
// A generous margin over the 4 MiB that a reader may hold.
constexpr long kPeakGrowthBoundKiB = 50 * 1024;

long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Runs `work` in a child process and returns how far its resident size rose
// above what it was at the start, in KiB; -1 when the child failed.
long peakGrowthKiBInChild(const std::function<bool()>& work) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        // "5" resets the peak to the current resident size.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long baseline = statusKiB("VmRSS");
        long growth = -1;
        try {
            if (work()) growth = statusKiB("VmHWM") - baseline;
        } catch (...) {
        }
        (void)!::write(pipeEnds[1], &growth, sizeof growth);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    long growth = -1;
    if (::read(pipeEnds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return growth;
}

void writeRaw(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<fs::path> damagedCopies(const fs::path& file) {
    std::vector<fs::path> result;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().starts_with(file.filename().string() + ".damaged-"))
            result.push_back(entry.path());
    return result;
}

// The platform layer's notices for the life of the object.
class CapturedLog {
public:
    CapturedLog() {
        setPlatformLogSink([this](LogLevel, std::string_view tag, std::string_view message) {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::string(tag) + ": " + std::string(message));
        });
    }
    ~CapturedLog() { setPlatformLogSink(nullptr); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

struct Hostile {
    std::string name;
    std::string text;
    std::string problem;
};

std::vector<Hostile> hostileFiles() {
    std::string deepButSmall = "{\"k\":" + std::string(3 * MiB, '[');
    std::string longButFlat = "{\"k\":\"" + std::string(Defaults::kMaxFileBytes, 'a') + "\"}";
    return {
        {"30 MiB of [", std::string(30 * MiB, '['), "超过 4 MiB"},
        {"30 MiB of {\"a\":", [] {
             std::string text;
             while (text.size() < 30 * MiB) text += "{\"a\":";
             return text;
         }(),
         "超过 4 MiB"},
        {"3 MiB of [ inside a value", deepButSmall, "嵌套过深"},
        {"65 levels", "{\"k\":" + std::string(64, '[') + std::string(64, ']') + "}", "嵌套过深"},
        {"a flat value just over the cap", longButFlat, "超过 4 MiB"},
    };
}

// Each place a local file is read from (under the redirected XDG folders),
// opened as the program opens it.
struct Place {
    std::string name;
    std::function<fs::path()> file;
    // Reads the place; true when it read as empty.
    std::function<bool()> readsEmpty;
};

std::vector<Place> places() {
    return {
        {"settings", [] { return *Defaults::suitePath("com.example.tabloom"); },
         [] { return Defaults(*Defaults::suitePath("com.example.tabloom")).keys().empty(); }},
        {"app group", [] { return *Defaults::suitePath("group.com.example.tabloom"); },
         [] { return Defaults::suite("group.com.example.tabloom")->dictionary("ext.status") == std::nullopt; }},
        {"keychain fallback", [] { return FileKeychain::defaultFile(); },
         [] {
             return FileKeychain(FileKeychain::defaultFile()).query("com.example.test", "v1").status ==
                    KeychainStatus::itemNotFound;
         }},
    };
}

TEST(HostileLocalFiles, AreSetAsideWithinBoundedMemoryAndSaidInTheLog) {
    test::TempDir home(true);
    for (const Place& place : places()) {
        for (const Hostile& hostile : hostileFiles()) {
            SCOPED_TRACE(place.name + ": " + hostile.name);
            const fs::path file = place.file();
            writeRaw(file, hostile.text);

            const long growth = peakGrowthKiBInChild(place.readsEmpty);
            EXPECT_GE(growth, 0) << "the child read the place as empty";
            EXPECT_LT(growth, kPeakGrowthBoundKiB);
            std::printf("%s, %s: peak growth %ld KiB\n", place.name.c_str(), hostile.name.c_str(), growth);

            // The child set the file aside whole.
            auto copies = damagedCopies(file);
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(fs::file_size(copies[0]), hostile.text.size());
            fs::remove(copies[0]);
            EXPECT_FALSE(fs::exists(file));
        }
    }
}

TEST(HostileLocalFiles, TheLineNamesTheFileTheProblemAndTheReset) {
    test::TempDir dir;
    for (const Hostile& hostile : hostileFiles()) {
        SCOPED_TRACE(hostile.name);
        const fs::path file = dir.path() / "settings.json";
        writeRaw(file, hostile.text);
        CapturedLog log;
        EXPECT_TRUE(Defaults(file).keys().empty());
        auto copies = damagedCopies(file);
        ASSERT_EQ(copies.size(), 1u);
        ASSERT_EQ(log.lines().size(), 1u);
        const std::string line = log.lines()[0];
        EXPECT_NE(line.find(file.string()), std::string::npos) << line;
        EXPECT_NE(line.find(copies[0].filename().string()), std::string::npos) << line;
        EXPECT_NE(line.find(hostile.problem), std::string::npos) << line;
        EXPECT_NE(line.find("其中的值已重置"), std::string::npos) << line;
        fs::remove(copies[0]);
    }
}

TEST(HostileLocalFiles, AFileAtTheCapAndDepthIsRead) {
    test::TempDir dir;
    const fs::path file = dir.path() / "settings.json";
    // 63 arrays inside the top object: 64 levels.
    std::string deepest = "{\"k\":" + std::string(63, '[') + std::string(63, ']');
    std::string text = deepest + ",\"pad\":\"";
    text += std::string(Defaults::kMaxFileBytes - text.size() - 3, 'a') + "\"}\n";
    ASSERT_EQ(text.size(), Defaults::kMaxFileBytes);
    writeRaw(file, text);
    CapturedLog log;
    Defaults defaults(file);
    EXPECT_TRUE(defaults.array("k"));
    EXPECT_EQ(defaults.string("pad")->size(), Defaults::kMaxFileBytes - deepest.size() - 11);
    EXPECT_TRUE(damagedCopies(file).empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST(HostileLocalFiles, AChangeThatWouldMakeTheFileUnreadableIsNotWritten) {
    test::TempDir dir;
    const fs::path file = dir.path() / "settings.json";
    const std::string big(Defaults::kMaxFileBytes, 'a');
    DefaultsValue deep = 1;
    for (int i = 0; i < 70; ++i) deep = Defaults::Array{deep};
    CapturedLog log;

    Defaults now(file);
    ASSERT_TRUE(now.set("kept", 1));
    EXPECT_FALSE(now.set("big", big));
    EXPECT_FALSE(now.set("deep", deep));
    EXPECT_EQ(Defaults(file).keys(), std::vector<std::string>{"kept"});

    // Written behind: the change is dropped, the others still go.
    {
        ManualScheduler scheduler;
        Defaults behind(file, scheduler.makeQueue("writer"));
        behind.set("big", big);
        EXPECT_FALSE(behind.flush());
        EXPECT_EQ(behind.string("big"), std::nullopt);
        behind.set("later", 2);
        EXPECT_TRUE(behind.flush());
    }
    Defaults reread(file);
    EXPECT_EQ(reread.keys(), (std::vector<std::string>{"kept", "later"}));
    EXPECT_TRUE(damagedCopies(file).empty());
}

}  // namespace
}  // namespace tabloom::plat
