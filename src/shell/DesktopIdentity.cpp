#include "shell/DesktopIdentity.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QPlatformSurfaceEvent>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tabloom {
namespace {

// The default skin's mark, which the desktop entry's icon is too; built into
// the program with the views.
constexpr const char* markResource = ":/qt/qml/Tabloom/BrandMark.svg";

// From a title bar's 16 to a switcher's 128; a window manager scales the
// nearest one.
constexpr int iconSides[] = {16, 24, 32, 48, 64, 128};

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The mark at the sizes desktops draw window icons at.
QIcon programIcon() {
    QIcon icon;
    for (const int side : iconSides) {
        // Drawn at each size from the vector mark, not scaled from one picture.
        QImageReader reader(markResource);
        reader.setScaledSize(QSize(side, side));
        const QImage image = reader.read();
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace

DesktopIdentity::DesktopIdentity(QGuiApplication& app) : QObject(&app) {
    QGuiApplication::setDesktopFileName(entryName);
    // Windows without an icon of their own take the application's, also
    // those made later.
    QGuiApplication::setWindowIcon(programIcon());
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    connection_ = x11 ? x11->connection() : nullptr;
    if (connection_) app.installEventFilter(this);
}

bool DesktopIdentity::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::PlatformSurface ||
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() != QPlatformSurfaceEvent::SurfaceCreated)
        return false;
    if (auto* window = qobject_cast<QWindow*>(watched); window && window->isTopLevel()) nameEntry(*window);
    return false;
}

// Before the window is mapped, so a task bar reads it with the window's first appearance.
void DesktopIdentity::nameEntry(const QWindow& window) {
    if (!desktopFileAtom_ || !utf8Atom_) {
        desktopFileAtom_ = internAtom(connection_, "_KDE_NET_WM_DESKTOP_FILE");
        utf8Atom_ = internAtom(connection_, "UTF8_STRING");
        if (!desktopFileAtom_ || !utf8Atom_) return;
    }
    const QByteArray name = QGuiApplication::desktopFileName().toUtf8();
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), desktopFileAtom_,
                        utf8Atom_, 8, static_cast<std::uint32_t>(name.size()), name.constData());
    xcb_flush(connection_);
}

}  // namespace tabloom
