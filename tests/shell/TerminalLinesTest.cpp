// The real program's terminal lines, at its start and while it runs, when
// nobody reads the terminal (a pipe, FIFO or socket left full, a terminal
// stopped with Ctrl-S): no line holds it. A start that runs here shows its
// first frame and its day log names each line dropped, with its count; a
// refused start and a start beside a running copy end with their status,
// write no day log, and name what they dropped in the system log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/LaunchHome.h"
#include "shell/ProgramPaths.h"
#include "support/FullStream.h"
#include "support/LoggerSocket.h"
#include "support/SpawnedProgram.h"

// A namespace of its own: the folder's tests are compiled as one unit.
namespace tabloom::terminallinestest {
namespace {

using namespace std::chrono_literals;

// A first frame or an end comes well within this on a loaded machine; a
// line that waits for its reader never.
constexpr auto bound = 60s;

// A stream whose reader reads nothing, full before the program starts: its
// standard output, error or both, as `tabloom 2>&1 | less` with the pager paused.
class FullStreamOf {
public:
    enum class Kind { fifo, pipe, socket, stoppedTerminal };

    FullStreamOf(Kind kind, const std::filesystem::path& folder) {
        switch (kind) {
            case Kind::fifo:
                fifo_.emplace(folder / "terminal.fifo");
                full_ = fifo_->made() && test::fillStream(fifo_->writer());
                return;
            case Kind::pipe: {
                int ends[2];
                EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
                reader_ = ends[0];
                writer_ = ends[1];
                break;
            }
            case Kind::socket: {
                int ends[2];
                EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
                writer_ = ends[0];
                reader_ = ends[1];
                break;
            }
            case Kind::stoppedTerminal: {
                EXPECT_EQ(::openpty(&reader_, &writer_, nullptr, nullptr, nullptr), 0);
                ::fcntl(reader_, F_SETFD, FD_CLOEXEC);
                ::fcntl(writer_, F_SETFD, FD_CLOEXEC);
                EXPECT_EQ(::tcflow(writer_, TCOOFF), 0);
                break;
            }
        }
        full_ = writer_ >= 0 && reader_ >= 0 && test::fillStream(writer_);
    }
    ~FullStreamOf() {
        if (writer_ >= 0) ::close(writer_);
        if (reader_ >= 0) ::close(reader_);
    }
    FullStreamOf(const FullStreamOf&) = delete;
    FullStreamOf& operator=(const FullStreamOf&) = delete;

    bool full() const { return full_; }
    // Which of the program's streams it is, the others going to files.
    enum class Taking { output, errors, both };
    test::SpawnedProgram::Streams streams(Taking taking) const {
        const int writer = fifo_ ? fifo_->writer() : writer_;
        return {.output = taking == Taking::errors ? -1 : writer, .errors = taking == Taking::output ? -1 : writer};
    }

private:
    std::optional<test::UnreadFifo> fifo_;
    int writer_ = -1;
    int reader_ = -1;
    bool full_ = false;
};

const char* nameOf(FullStreamOf::Kind kind) {
    switch (kind) {
        case FullStreamOf::Kind::fifo: return "FIFO";
        case FullStreamOf::Kind::pipe: return "pipe";
        case FullStreamOf::Kind::socket: return "socket";
        case FullStreamOf::Kind::stoppedTerminal: return "terminal stopped with Ctrl-S";
    }
    return "";
}

// The day log's line that names a dropped terminal line holding `said`; "" when there is none.
std::string droppedLine(const std::string& dayLog, const std::string& said) {
    for (std::size_t begin = 0; begin < dayLog.size();) {
        std::size_t end = dayLog.find('\n', begin);
        if (end == std::string::npos) end = dayLog.size();
        const std::string line = dayLog.substr(begin, end - begin);
        if (line.find("终端未读取") != std::string::npos && line.find(said) != std::string::npos) return line;
        begin = end + 1;
    }
    return "";
}

// "{home}" in `arguments` stands for the launch home.
std::vector<std::string> withHome(std::vector<std::string> arguments, const test::LaunchHome& home) {
    for (std::string& argument : arguments)
        if (const auto at = argument.find("{home}"); at != std::string::npos)
            argument.replace(at, 6, home.dir.path().string());
    return arguments;
}

// A start that runs here, with something to say on the terminal.
struct StartLine {
    const char* name;
    std::vector<std::string> arguments;
    test::Environment variables;
    // A launch option a start beside an earlier copy kept, as the file holds it.
    std::string kept;
    // What the day log then names as dropped, and whether it goes to the standard output.
    std::string said;
    bool onOutput = false;
    // The screenshot written, or the program's own failure to write it.
    int status = 0;
    // The bundle's open platforms; "" for the brand's own.
    std::string openPlatforms = "";
};

const std::vector<StartLine>& startLines() {
    static const std::vector<StartLine> all{
        {"a wrong value of a launch variable", {}, {{"TABLOOM_PLATFORM", "nosuch"}}, "",
         "the value of TABLOOM_PLATFORM is no game platform"},
        {"a launch value this copy does not take", {"--platform", "jj"}, {}, "",
         "--platform jj is not applied: it is not an open platform here", false, 0, "wpk,aa"},
        {"the same value, in the option's other spelling", {"--platform=jj"}, {}, "",
         "--platform jj is not applied: it is not an open platform here", false, 0, "wpk,aa"},
        {"a launch option kept by an earlier start", {}, {}, std::string("--server-url=ws://kept.example") + '\0',
         "--server-url ws://kept.example, kept by an earlier start, is applied"},
        {"the toolkit's messages as it starts", {}, {{"QT_LOGGING_RULES", "qt.qpa.plugin=true"}}, "",
         "qt.qpa.plugin: "},
        {"the toolkit's messages as the window draws", {}, {{"QT_LOGGING_RULES", "qt.scenegraph.time.renderer=true"}}, "",
         "qt.scenegraph.time.renderer: "},
        {"the probe's line", {"--probe", "{home}/probe"}, {}, "", "probe ready", true},
        {"the first frame's line", {}, {}, "", "first frame after", true},
        {"a screenshot it cannot write", {"--screenshot", "{home}/folder"}, {}, "", "tabloom: cannot write", false, 1},
        {"a screenshot it cannot write, named the other way", {"--screenshot={home}/folder"}, {}, "",
         "tabloom: cannot write", false, 1},
    };
    return all;
}

struct Started {
    std::optional<int> status;
    bool shot = false;
    std::string dayLog;
};

Started startWith(const StartLine& line, FullStreamOf::Kind kind, FullStreamOf::Taking taking) {
    test::LaunchHome home;
    FullStreamOf stream(kind, home.dir.path());
    EXPECT_TRUE(stream.full()) << "the stream could not be filled";
    const auto shot = home.out() / "shot.png";
    std::vector<std::string> arguments = withHome(line.arguments, home);
    if (std::none_of(arguments.begin(), arguments.end(),
                     [](const std::string& argument) { return argument.starts_with("--screenshot"); }))
        arguments.insert(arguments.end(), {"--screenshot", shot.string()});
    std::filesystem::create_directories(home.dir.path() / "folder");
    if (!line.openPlatforms.empty())
        test::writeAppBundle(home.dir.path() / "bundle", {{"TabloomEnvironmentReady", "YES"},
                                                          {"TabloomBrand", ""},
                                                          {"TabloomOpenPlatforms", line.openPlatforms}});
    if (!line.kept.empty()) {
        std::filesystem::create_directories(home.settings());
        std::FILE* file = std::fopen((home.settings() / "launch.kept").c_str(), "wb");
        std::fwrite(line.kept.data(), 1, line.kept.size(), file);
        std::fclose(file);
    }
    test::Environment env = home.environment();
    for (const auto& [name, value] : line.variables) env[name] = value;
    test::SpawnedProgram app(test::program, arguments, env, home.out(), stream.streams(taking));
    Started started;
    started.status = app.wait(bound);
    started.shot = std::filesystem::exists(shot);
    started.dayLog = home.dayLog();
    return started;
}

void expectShownAndNamed(const StartLine& line, const Started& started) {
    ASSERT_TRUE(started.status.has_value()) << "no first frame within " << bound.count() << " s";
    EXPECT_EQ(*started.status, line.status);
    EXPECT_EQ(started.shot, line.status == 0);
    const std::string named = droppedLine(started.dayLog, line.said);
    EXPECT_NE(named, "") << "no dropped line with \"" << line.said << "\" in the day log:\n" << started.dayLog;
    EXPECT_NE(named.find("行"), std::string::npos) << "not counted: " << named;
}

TEST(TerminalLines, EachLineOfAStartThatRunsGoesOutWithoutWaitingAndTheDayLogNamesIt) {
    for (const StartLine& line : startLines()) {
        SCOPED_TRACE(line.name);
        using Taking = FullStreamOf::Taking;
        expectShownAndNamed(line, startWith(line, FullStreamOf::Kind::fifo, line.onOutput ? Taking::output : Taking::errors));
    }
}

TEST(TerminalLines, NoStreamNobodyReadsHoldsAStart) {
    for (const auto kind : {FullStreamOf::Kind::pipe, FullStreamOf::Kind::socket, FullStreamOf::Kind::stoppedTerminal}) {
        SCOPED_TRACE(nameOf(kind));
        expectShownAndNamed(startLines().front(), startWith(startLines().front(), kind, FullStreamOf::Taking::both));
    }
}

// The system log's line that names a dropped terminal line holding `said`; "" when there is none.
std::string droppedInSystemLog(test::LoggerSocket& logger, const std::string& said) {
    for (const std::string& message : logger.receive())
        if (message.find("终端未读取") != std::string::npos && message.find(said) != std::string::npos) return message;
    return "";
}

// A refused start says why and ends; it leaves no file, a day log included,
// and what its terminal did not take is in the system log.
TEST(TerminalLines, ARefusedStartEndsWithItsStatusWritesNoDayLogAndLeavesItsLinesInTheSystemLog) {
    using Kind = FullStreamOf::Kind;
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        test::Environment variables;
        int status;
        std::string said;
        Kind kind = Kind::fifo;
    } refusals[] = {
        {"an unknown option", {"--sever-url", "ws://a.example"}, {}, 2, "--sever-url"},
        {"a server address the line refuses", {"--server-url", "ws://-x"}, {}, 2,
         "the value of --server-url is no gateway address"},
        {"a server address the line refuses, on a terminal stopped with Ctrl-S",
         {"--server-url", "ws://-x"}, {}, 2, "the value of --server-url is no gateway address", Kind::stoppedTerminal},
        {"a folder for the screenshot that cannot be made", {"--screenshot", "{home}/file/shot.png"}, {}, 2,
         "cannot create the folder of the screenshot"},
        {"no display", {}, {{"QT_QPA_PLATFORM", std::nullopt}, {"DISPLAY", std::nullopt}}, 1,
         "tabloom needs an X11 display"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        test::LaunchHome home;
        test::LoggerSocket logger;
        FullStreamOf stream(refusal.kind, home.dir.path());
        ASSERT_TRUE(stream.full());
        std::FILE* file = std::fopen((home.dir.path() / "file").c_str(), "wb");
        std::fclose(file);
        const std::vector<std::string> arguments = withHome(refusal.arguments, home);
        test::Environment env = home.environment();
        for (const auto& [name, value] : refusal.variables) env[name] = value;
        env["TABLOOM_SYSTEM_LOG"] = logger.path();
        test::SpawnedProgram app(test::program, arguments, env, home.out(), stream.streams(FullStreamOf::Taking::both));
        const auto status = app.wait(bound);
        if (!status) {
            ADD_FAILURE() << "still running " << bound.count() << " s after its start";
            continue;
        }
        EXPECT_EQ(*status, refusal.status);
        EXPECT_FALSE(std::filesystem::exists(home.dir.path() / "data")) << home.dayLog();
        EXPECT_FALSE(std::filesystem::exists(home.settings()));
        EXPECT_NE(droppedInSystemLog(logger, refusal.said), "") << "no dropped line with \"" << refusal.said << "\"";
    }
}

// A start beside a running copy says what it did on a terminal nobody
// reads and ends with its status; the running copy's day log is its own,
// and the start's lines are in the system log.
TEST(TerminalLines, ASecondStartEndsWithItsStatusAndLeavesItsLinesInTheSystemLogNotInTheCopysDayLog) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool copyStopped;
        int status;
        std::string said;
    } seconds[] = {
        {"handed over", {}, false, 0, "its window was brought to the front"},
        {"a value this copy does not take", {"--platform", "jj"}, false, 3,
         "--platform jj is not applied: it is not an open platform here"},
        {"options not applied", {"--server-url", "ws://other.example"}, false, 3, "Not applied, since that copy"},
        {"a copy that does not answer", {}, true, 1, "cannot be reached"},
    };
    test::LaunchHome home;
    test::writeAppBundle(home.dir.path() / "bundle",
                         {{"TabloomEnvironmentReady", "YES"}, {"TabloomBrand", ""}, {"TabloomOpenPlatforms", "wpk,aa"}});
    test::SpawnedProgram copy(test::program, {}, home.environment(), home.out());
    ASSERT_TRUE(home.running(copy)) << copy.errors();
    test::LoggerSocket logger;
    test::Environment env = home.environment();
    env["TABLOOM_SYSTEM_LOG"] = logger.path();
    for (const auto& second : seconds) {
        SCOPED_TRACE(second.name);
        FullStreamOf stream(FullStreamOf::Kind::fifo, home.dir.path());
        ASSERT_TRUE(stream.full());
        if (second.copyStopped) {
            ASSERT_TRUE(copy.signal(SIGSTOP));
        }
        test::SpawnedProgram started(test::program, second.arguments, env, home.out(),
                                     stream.streams(FullStreamOf::Taking::both));
        const auto status = started.wait(bound);
        if (second.copyStopped) {
            ASSERT_TRUE(copy.signal(SIGCONT));
        }
        std::filesystem::remove(home.dir.path() / "terminal.fifo");
        if (!status) {
            ADD_FAILURE() << "still running " << bound.count() << " s after its start";
            continue;
        }
        EXPECT_EQ(*status, second.status);
        EXPECT_NE(droppedInSystemLog(logger, second.said), "") << "no dropped line with \"" << second.said << "\"";
    }
    ASSERT_TRUE(copy.signal(SIGTERM));
    EXPECT_EQ(copy.wait(bound), 0) << copy.errors();
    EXPECT_EQ(home.dayLog().find("终端未读取"), std::string::npos) << home.dayLog();
}

}  // namespace
}  // namespace tabloom::terminallinestest
