/*
 * Prepares and starts the capture program for tests. The plist copy carries the chosen loopback
 * port. The child is forked with environment variables that point it at that bundle and at data
 * and config folders under the test's directory.
 */
#include "support/BroadcastBundle.h"

#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace tabloom::test {

std::filesystem::path writeBroadcastBundle(const std::filesystem::path& dir, std::uint16_t port) {
    std::ifstream in(std::filesystem::path(TABLOOM_APP_DIR) / "tabloom_broadcast" / "Info.plist");
    std::stringstream text;
    text << in.rdbuf();
    std::string plist = text.str();
    // The port replaces the text of the first <string> after the port key; 8 is the length of that
    // opening tag.
    const auto keyAt = plist.find("<key>TabloomLoopbackPort</key>");
    const auto start = plist.find("<string>", keyAt) + 8;
    plist.replace(start, plist.find("</string>", start) - start, std::to_string(port));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Info.plist") << plist;
    return dir;
}

std::string builtBroadcast() { return std::string(TABLOOM_APP_DIR) + "/tabloom_broadcast/tabloom_broadcast"; }

pid_t spawnBroadcast(const std::filesystem::path& dir, const std::filesystem::path& bundle,
                     const std::vector<std::string>& arguments, const std::string& program) {
    // execv wants char*, hence the casts; argv[0] is the program path and the list ends with a
    // null pointer. It is built before fork, so the child only calls setenv, execv and _exit.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    // The variables are set in the child only, leaving the test's own environment untouched.
    if (pid == 0) {
        ::setenv("TABLOOM_BUNDLE_DIR", bundle.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // The child's pid, or -1 when fork failed.
    return pid;
}

}  // namespace tabloom::test
