#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tabloom::test {

using Environment = std::map<std::string, std::optional<std::string>>;

// The real program's environment with everything it keeps under `home`
// (bundle/, data/, config/, run/) on the X display `display`, and no session
// bus, so a sign-in goes to the file keychain under `home`.
Environment ownHomeEnvironment(const std::filesystem::path& home, const std::string& display);

// A program started by a test, stopped by its process id when the object
// goes. Its standard output and error go to files the test can read.
class SpawnedProgram {
public:
    // `env` entries are set (or, with an empty optional, removed) on top of
    // the test's own environment. `errorsTo` names what its standard error
    // opens instead of a file, such as a FIFO the test reads or does not.
    SpawnedProgram(const std::filesystem::path& executable, const std::vector<std::string>& args,
                   const Environment& env, const std::filesystem::path& outputDir,
                   std::optional<std::filesystem::path> errorsTo = std::nullopt);
    // Descriptors of the test's that its standard output and error are
    // instead of files: a pipe, a socket, a terminal. -1: a file as above.
    struct Streams {
        int output = -1;
        int errors = -1;
    };
    SpawnedProgram(const std::filesystem::path& executable, const std::vector<std::string>& args,
                   const Environment& env, const std::filesystem::path& outputDir, Streams streams);
    ~SpawnedProgram();
    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;

    pid_t pid() const { return pid_; }
    bool signal(int number) const;
    // The exit status (or 128 + signal) once the process ended within `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit);
    // What it wrote to the file of its standard output or error; "" when it went elsewhere.
    std::string output() const;
    std::string errors() const;

private:
    void start(const std::filesystem::path& executable, const std::vector<std::string>& args, const Environment& env,
               bool errorsToFile, Streams streams);

    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path out_;
    std::filesystem::path err_;
};

}  // namespace tabloom::test
