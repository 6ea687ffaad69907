/*
 * Implements plat::Queue on top of Qt by posting each work item as a queued method call on
 * context_, so it runs on that object's thread. Delayed and repeating work first moves to that
 * thread and starts a Qt timer there. The returned WorkItem is checked for cancellation each time
 * the timer fires. runPosted delivers the queued calls when no event loop is running. Once
 * context_ is gone, posted work is dropped.
 */
#include "shell/QtMainQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cmath>

#include "platform/base/Clock.h"

namespace tabloom {
namespace {

// Negative delays become zero, since llround(-0.4) is 0. For example, 1.2345 s becomes 1235 ms.
std::chrono::milliseconds toMilliseconds(double seconds) {
    return std::chrono::milliseconds(std::max<long long>(0, std::llround(seconds * 1000.0)));
}

double uptime() { return plat::Clock::system().uptime(); }

}  // namespace

QtMainQueue::QtMainQueue(QObject* context) : context_(context) {}

void QtMainQueue::async(Work work) {
    if (!context_) return;
    QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

// Work from the context's own thread runs inline, because a blocking queued call from that thread
// would wait on itself.
void QtMainQueue::sync(Work work) {
    if (isCurrent()) {
        work();
        return;
    }
    if (!context_) return;
    QMetaObject::invokeMethod(context_, std::move(work), Qt::BlockingQueuedConnection);
}

plat::WorkItemPtr QtMainQueue::asyncAfter(double seconds, Work work) {
    auto item = std::make_shared<plat::WorkItem>();
    // The deadline is fixed now, so the delay before the posted call runs is taken off the timer.
    // Asked for 0.5 s with a 0.1 s delay, the timer is set to 400 ms.
    const double deadline = uptime() + seconds;
    // Timers belong to the thread they run on: start it from the main thread.
    QPointer<QObject> context = context_;
    async([context, item, deadline, work = std::move(work)] {
        // The context may have been destroyed before the posted call ran.
        if (!context) return;
        QTimer::singleShot(toMilliseconds(deadline - uptime()), Qt::PreciseTimer, context, [item, work] {
            if (!item->isCancelled()) work();
        });
    });
    return item;
}

plat::WorkItemPtr QtMainQueue::repeating(double firstDelay, double interval, Work work) {
    auto item = std::make_shared<plat::WorkItem>();
    const double firstDeadline = uptime() + firstDelay;
    QPointer<QObject> context = context_;
    async([context, item, firstDeadline, interval, work = std::move(work)] {
        if (!context) return;
        auto* timer = new QTimer(context);
        timer->setTimerType(Qt::PreciseTimer);
        // Cancellation is seen only at the next tick, which then deletes the timer. The first shot
        // uses firstDeadline, and every later one uses interval.
        QObject::connect(timer, &QTimer::timeout, timer, [timer, item, interval, work] {
            if (item->isCancelled()) {
                timer->deleteLater();
                return;
            }
            timer->setInterval(toMilliseconds(interval));
            work();
        });
        timer->start(toMilliseconds(firstDeadline - uptime()));
    });
    return item;
}

void QtMainQueue::runPosted() {
    // Work is posted as method calls on the context, and nothing else is delivered here.
    if (context_) QCoreApplication::sendPostedEvents(context_, QEvent::MetaCall);
}

// False without a context, so sync then drops its work.
bool QtMainQueue::isCurrent() const { return context_ && QThread::currentThread() == context_->thread(); }

const plat::Clock& QtMainQueue::clock() const { return plat::Clock::system(); }

}  // namespace tabloom
