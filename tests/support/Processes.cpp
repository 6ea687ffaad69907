/*
 * Inspects and ends the test's child processes through Linux's /proc files and process calls.
 * statusOf parses a process's state letter and parent id from /proc/<pid>/stat, and hasEnded,
 * isZombie and runningChildren are built on it. holdsTcpPort matches the socket inodes listed in
 * /proc/net/tcp against the links in the process's fd folder. dieWithTheTest runs in a freshly
 * forked child before exec, and stopChild signals and reaps a child of the calling process; no
 * state is kept between calls.
 */
#include "support/Processes.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace tabloom::test {
namespace {

// A zero state doubles as "no stat file": every reader of Status treats it as a process that is
// gone.
struct Status {
    char state = 0;  // 0: no such process
    pid_t parent = 0;
};

// For a stat line such as "1234 (my prog) S 1 ..." this reads 'S' and 1; once the process is
// reaped the file is missing and a zeroed Status comes back.
Status statusOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return {};
    // The command name in parentheses may hold spaces: read after the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return {};
    Status status;
    std::istringstream(line.substr(close + 1)) >> status.state >> status.parent;
    return status;
}

// The inodes of the IPv4 TCP sockets whose local port is `port`.
std::set<std::string> tcpSocketsOnPort(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::set<std::string> inodes;
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        const auto colon = local.find(':');
        // The local address is hex "IP:PORT", so "0100007F:1F90" is port 0x1F90 = 8080.
        if (colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port) inodes.insert(inode);
    }
    return inodes;
}

}  // namespace

// If the test died before prctl ran, the child has already been handed to another parent, so
// getppid no longer equals `test` and the child leaves with 127.
void dieWithTheTest(pid_t test) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Gone before the line above took effect.
    if (::getppid() != test) ::_exit(127);
}

bool holdsTcpPort(pid_t pid, std::uint16_t port) {
    const auto inodes = tcpSocketsOnPort(port);
    std::error_code error;
    // Reading into `error` makes a vanished process end the loop at once and yield false instead
    // of throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // A link such as "socket:[12345]" gives "12345": 8 skips "socket:[", and 9 drops that
        // prefix plus the closing ']'.
        if (target.rfind("socket:[", 0) == 0 && inodes.count(target.substr(8, target.size() - 9))) return true;
    }
    return false;
}

bool hasEnded(pid_t pid) {
    const char state = statusOf(pid).state;
    return state == 0 || state == 'Z';
}

bool isZombie(pid_t pid) { return statusOf(pid).state == 'Z'; }

std::set<pid_t> runningChildren(pid_t parent, const std::filesystem::path& program) {
    std::error_code error;
    // canonical resolves symlinks, as the kernel's exe link already is, so both sides compare as
    // resolved paths.
    const auto target = std::filesystem::canonical(program, error);
    std::set<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        const Status status = statusOf(pid);
        // Vanished processes and zombies are skipped, so only live children count.
        if (status.parent != parent || status.state == 0 || status.state == 'Z') continue;
        if (std::filesystem::read_symlink(entry.path() / "exe", error) == target) found.insert(pid);
    }
    return found;
}

int stopChild(pid_t pid, std::chrono::milliseconds grace) {
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);
    const auto until = std::chrono::steady_clock::now() + grace;
    int status = 0;
    pid_t done = 0;
    // Polls every 10 ms so a quick exit is reaped without waiting out the whole grace period.
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        ::kill(pid, SIGKILL);
        // The blocking wait is retried when a signal interrupts it.
        while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
    }
    // waitpid fails, for example, when `pid` is not a child of this process.
    if (done != pid) return -1;
    // A child ended by SIGTERM (15) returns 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tabloom::test
