#include "platform/process/OwnEnvironment.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <optional>

extern char** environ;

namespace tabloom::plat {
namespace {

struct OwnVariable {
    std::string name;
    std::optional<std::string> given;  // as the user set it: empty, or not at all
};

// Written before other threads start, only read after.
std::vector<OwnVariable>& ownVariables() {
    static std::vector<OwnVariable> variables;
    return variables;
}

bool isOwn(const char* entry) {
    for (const OwnVariable& own : ownVariables())
        if (std::strncmp(entry, own.name.c_str(), own.name.size()) == 0 && entry[own.name.size()] == '=') return true;
    return false;
}

// A library that starts a program forks and execs with `environ` (Qt's URL
// opener, the audio server's autospawn, D-Bus's autolaunch). The user's
// environment is made before the fork, by the thread that forks; the child,
// where only async-signal-safe calls are allowed, just points `environ` at it.
thread_local std::vector<std::string> forkEntries;
thread_local std::vector<char*> forkPointers;
thread_local char** forkEnvironment = nullptr;

void beforeFork() {
    forkEntries = userEnvironment();
    forkPointers.clear();
    for (std::string& entry : forkEntries) forkPointers.push_back(entry.data());
    forkPointers.push_back(nullptr);
    forkEnvironment = forkPointers.data();
}

void inChild() {
    if (forkEnvironment) environ = forkEnvironment;
}

void inParent() {
    forkEnvironment = nullptr;
    forkPointers.clear();
    forkEntries.clear();
}

}  // namespace

void setForThisProcess(const std::string& name, const std::string& value) {
    const char* given = std::getenv(name.c_str());
    if (given && *given) return;
    if (ownVariables().empty()) ::pthread_atfork(beforeFork, inParent, inChild);
    ownVariables().push_back({name, given ? std::optional<std::string>(given) : std::nullopt});
    ::setenv(name.c_str(), value.c_str(), 1);
}

std::vector<std::string> userEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry)
        if (!isOwn(*entry)) entries.emplace_back(*entry);
    for (const OwnVariable& own : ownVariables())
        if (own.given) entries.push_back(own.name + "=" + *own.given);
    return entries;
}

}  // namespace tabloom::plat
