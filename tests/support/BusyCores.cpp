#include "support/BusyCores.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tabloom::test {

BusyCores::BusyCores() {
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    for (long core = 0; core < cores; ++core) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only a loop after fork() in a threaded test: nothing else is safe here.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            volatile unsigned long spin = 0;
            while (true) spin = spin + 1;
        }
        if (pid > 0) spinners_.push_back(pid);
    }
}

BusyCores::~BusyCores() {
    for (const pid_t pid : spinners_) ::kill(pid, SIGKILL);
    for (const pid_t pid : spinners_) ::waitpid(pid, nullptr, 0);
}

}  // namespace tabloom::test
