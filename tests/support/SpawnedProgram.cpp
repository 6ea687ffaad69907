/*
 * Starts a program in a forked child with a chosen environment and chosen output streams, and lets
 * the test signal it, wait for it and read its output. Each constructor picks the output and error
 * paths, then calls start. In the child, start applies the environment, redirects descriptors 1
 * and 2, clears the signal mask and execs; the parent keeps the pid. wait caches the exit status
 * in status_, which signal and the destructor check so a reaped pid is not signalled or waited on
 * again.
 */
#include "support/SpawnedProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/Processes.h"
#include "support/Slurp.h"

namespace tabloom::test {

Environment ownHomeEnvironment(const std::filesystem::path& home, const std::string& display) {
    // The nullopt entry removes DBUS_SESSION_BUS_ADDRESS in the child.
    return {{"TABLOOM_BUNDLE_DIR", (home / "bundle").string()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"DISPLAY", display},
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"XDG_RUNTIME_DIR", (home / "run").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CONFIG_HOME", (home / "config").string()}};
}

SpawnedProgram::SpawnedProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                               const std::map<std::string, std::optional<std::string>>& env,
                               const std::filesystem::path& outputDir, std::optional<std::filesystem::path> errorsTo) {
    // Each constructor has its own counter: two spawns of "tabloom" give tabloom-1 and tabloom-2,
    // and the "-streams-" stem keeps the other constructor's names apart.
    static int counter = 0;
    const std::string stem = program.filename().string() + "-" + std::to_string(++counter);
    out_ = outputDir / (stem + ".out");
    err_ = errorsTo.value_or(outputDir / (stem + ".err"));
    // With `errorsTo` given, errorsToFile is false, so start opens that path as it is.
    start(program, args, env, !errorsTo, {});
}

SpawnedProgram::SpawnedProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                               const Environment& env, const std::filesystem::path& outputDir, Streams streams) {
    static int counter = 0;
    const std::string stem = program.filename().string() + "-streams-" + std::to_string(++counter);
    // A path left empty when a descriptor is given makes output() or errors() return "".
    if (streams.output < 0) out_ = outputDir / (stem + ".out");
    if (streams.errors < 0) err_ = outputDir / (stem + ".err");
    start(program, args, env, true, streams);
}

void SpawnedProgram::start(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const Environment& env, bool errorsToFile, Streams streams) {
    // argv[0] is the program path itself; execv does no PATH search.
    std::vector<std::string> argvStore{program.string()};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    // Taken before fork, because the child compares its parent against it.
    const pid_t test = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // Done first, so the child dies with the test even if a later step blocks.
        dieWithTheTest(test);
        for (const auto& [name, value] : env) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        // Files are created owner-only and truncated.
        const int out = streams.output >= 0 ? streams.output : ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // An `errorsTo` path is opened write-only without O_CREAT or O_TRUNC, so it must exist;
        // for a FIFO the open waits until a reader opens it.
        const int err = streams.errors >= 0 ? streams.errors
                        : errorsToFile      ? ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                            : ::open(err_.c_str(), O_WRONLY);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // The test may block signals in its threads; the child starts clean.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // data() gives the non-const char* that execv takes.
        std::vector<char*> argv;
        for (auto& arg : argvStore) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
}

SpawnedProgram::~SpawnedProgram() {
    // Only a child that wait has not reaped is killed and reaped here.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

// Once the status is known the pid may belong to another process, so nothing is sent.
bool SpawnedProgram::signal(int number) const { return !status_ && ::kill(pid_, number) == 0; }

std::optional<int> SpawnedProgram::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A child ended by SIGKILL (9) gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // A zero limit still polls once.
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

std::string SpawnedProgram::output() const { return std::filesystem::is_regular_file(out_) ? slurp(out_) : ""; }
std::string SpawnedProgram::errors() const { return std::filesystem::is_regular_file(err_) ? slurp(err_) : ""; }

}  // namespace tabloom::test
