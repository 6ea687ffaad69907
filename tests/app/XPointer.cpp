/*
 * Maps a point in an item's coordinates into its window's scene, rounds it to whole pixels, and
 * has xdotool move the pointer there, relative to that window, then press button 1.
 */
#include "app/XPointer.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <cmath>
#include <string>

#include "app/XTool.h"

namespace tabloom::test {

bool XPointer::available() { return xdotoolAvailable(); }

void XPointer::click(const QQuickItem& item, QPointF at) {
    const QPointF scene = item.mapToScene(at);
    const std::string window = std::to_string(item.window()->winId());
    xdotool({"mousemove", "--window", window, std::to_string(std::lround(scene.x())), std::to_string(std::lround(scene.y())),
             "click", "1"});
}

}  // namespace tabloom::test
