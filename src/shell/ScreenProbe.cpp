#include "shell/ScreenProbe.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QSocketNotifier>
#include <QTextStream>
#include <cerrno>
#include <cstdint>
#include <string>

#include "shell/MainWindow.h"
#include "shell/Terminal.h"

namespace tabloom {
namespace {

// A counter: a write never blocks the handler, however many signals come
// while the main thread is busy.
int probeCount = -1;

// Only what is safe in a signal handler: one write that never blocks.
void onProbeSignal(int) {
    const int saved = errno;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(probeCount, &one, sizeof one);
    errno = saved;
}

void listNamedItems(QQuickItem* item, QTextStream& out) {
    if (!item->isVisible()) return;
    if (!item->objectName().isEmpty()) {
        // A banner's text is its title.
        QVariant text = item->property("text");
        if (text.typeId() != QMetaType::QString) text = item->property("title");
        const QPointF centre = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2));
        out << item->objectName() << '\t' << (text.typeId() == QMetaType::QString ? text.toString() : QString())
            << '\t' << qRound(centre.x()) << ' ' << qRound(centre.y()) << ' ' << qRound(item->width()) << ' '
            << qRound(item->height()) << '\n';
    }
    for (QQuickItem* child : item->childItems()) listNamedItems(child, out);
}

}  // namespace

ScreenProbe::ScreenProbe(MainWindow* window, QString directory)
    : QObject(window), window_(window), directory_(std::move(directory)) {
    probeCount = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (probeCount < 0) return;
    notifier_ = new QSocketNotifier(probeCount, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        // One probe for each signal, as each is numbered.
        std::uint64_t count = 0;
        if (::read(probeCount, &count, sizeof count) != sizeof count) return;
        while (count-- > 0) capture();
    });
    struct sigaction action {};
    action.sa_handler = onProbeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &action, nullptr);
    // Until now the signal would have ended the program.
    Terminal::print("probe ready\n");
}

void ScreenProbe::capture() {
    const QString file = QString("%1/probe-%2.png").arg(directory_).arg(++count_);
    window_->drawNow();
    bool written = window_->frame().save(file, "PNG");
    QFile items(file + ".items");
    if (items.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream out(&items);
        listNamedItems(window_->contentItem(), out);
        out.flush();
        written = written && out.status() == QTextStream::Ok;
    } else {
        written = false;
    }
    // A probe that wrote nothing must not read as one that did.
    if (written)
        Terminal::print("probe " + std::to_string(count_) + "\n");
    else
        Terminal::print(("probe " + QString::number(count_) + " failed: cannot write " + file + "\n").toStdString());
}

}  // namespace tabloom
