#include "shell/QuitOnSignal.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform/process/EndWatchdog.h"

namespace tabloom {
namespace {

// A counter, not a pipe: however many signals come while the main thread
// is stuck and reads nothing, a write never blocks the handler (EAGAIN at
// the counter's limit would only mean one is already pending).
int signalCount = -1;

// Only what is safe in a signal handler: two writes that never block. The
// watchdog hears the signal even when the main thread is stuck.
void onSignal(int) {
    const int saved = errno;
    plat::EndWatchdog::armProcess();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalCount, &one, sizeof one);
    errno = saved;
}

}  // namespace

QuitOnSignal::QuitOnSignal(QObject* parent) : QObject(parent) {
    signalCount = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (signalCount < 0) return;
    notifier_ = new QSocketNotifier(signalCount, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [] {
        // Any number of signals asks for one end.
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(signalCount, &count, sizeof count);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
}

}  // namespace tabloom
