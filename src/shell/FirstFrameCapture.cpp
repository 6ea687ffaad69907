/*
 * Captures the window's first frame for tests. The constructor's handler runs on the first
 * frameShown only: it prints the time since start and queues capture. Capture writes the PNG, then
 * the item and geometry lists from a walk of the content tree, and ends the event loop. The exit
 * code is 0 only when the picture and both lists were written.
 */
#include "shell/FirstFrameCapture.h"

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QQuickItem>
#include <QTextStream>
#include <QTimer>
#include <string>

#include "shell/MainWindow.h"
#include "shell/Terminal.h"

namespace tabloom {
namespace {

// An invisible item ends the walk for its whole subtree, named children included.
void listNamedItems(QQuickItem* item, QTextStream& out, QTextStream& geometry) {
    if (!item->isVisible()) return;
    if (!item->objectName().isEmpty()) {
        const QVariant text = item->property("text");
        // An item whose text property is missing or not a string gets an empty field after the
        // tab.
        out << item->objectName() << '\t' << (text.typeId() == QMetaType::QString ? text.toString() : QString()) << '\n';
        // Mapped to scene coordinates, which are the window's, so a test can point at them
        // directly.
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        geometry << item->objectName() << '\t' << rect.x() << ' ' << rect.y() << ' ' << rect.width() << ' ' << rect.height()
                 << '\n';
    }
    for (QQuickItem* child : item->childItems()) listNamedItems(child, out, geometry);
}

// The user asked for the file: say why it is missing.
void cannotWrite(const QString& file, const QString& why) {
    Terminal::say(("tabloom: cannot write " + file + ": " + why + "\n").toStdString());
}

}  // namespace

FirstFrameCapture::FirstFrameCapture(MainWindow* window, QString file, qint64 startedAtMs)
    : QObject(window), window_(window), file_(std::move(file)), startedAtMs_(startedAtMs) {
    connect(window_, &MainWindow::frameShown, this, [this] {
        if (captured_) return;
        captured_ = true;
        Terminal::print("first frame after " + std::to_string(QDateTime::currentMSecsSinceEpoch() - startedAtMs_) + " ms\n");
        // After the frame has gone out, not inside its drawing.
        QTimer::singleShot(0, this, [this] { capture(); });
    });
}

void FirstFrameCapture::capture() {
    const QImage image = window_->frame();
    QImageWriter writer(file_, "PNG");
    const bool written = writer.write(image);
    if (!written) cannotWrite(file_, writer.errorString());
    QFile items(file_ + ".items");
    QFile geometry(file_ + ".geometry");
    bool listed = false;
    // When the items file cannot be opened the geometry file is not tried, and neither list is
    // written.
    if (!items.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        cannotWrite(items.fileName(), items.errorString());
    } else if (!geometry.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        cannotWrite(geometry.fileName(), geometry.errorString());
    } else {
        QTextStream out(&items);
        QTextStream rectangles(&geometry);
        listNamedItems(window_->contentItem(), out, rectangles);
        listed = true;
    }
    QGuiApplication::exit(written && listed ? 0 : 1);
}

}  // namespace tabloom
