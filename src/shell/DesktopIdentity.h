#pragma once

#include <QObject>
#include <cstdint>

class QGuiApplication;
class QWindow;
struct xcb_connection_t;

namespace tabloom {

// What ties the program's windows to its desktop entry (tabloom.desktop),
// so that a task bar or a window switcher shows the entry's icon and groups
// the windows under it. Every window gets the entry's icon, drawn from the
// mark built into the program (nothing is read from disk, so it holds in any
// install), and Qt names the windows' class after the application
// (WM_CLASS "tabloom", the entry's StartupWMClass). Qt's X11 plug-in writes
// nothing for the desktop file name: it is written here onto each top-level
// window as _KDE_NET_WM_DESKTOP_FILE, which task managers read before WM_CLASS.
class DesktopIdentity final : public QObject {
    Q_OBJECT
public:
    // The entry's file name without ".desktop".
    static constexpr const char* entryName = "tabloom";

    explicit DesktopIdentity(QGuiApplication& app);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void nameEntry(const QWindow& window);

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t desktopFileAtom_ = 0;
    std::uint32_t utf8Atom_ = 0;
};

}  // namespace tabloom
