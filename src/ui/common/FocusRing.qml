import QtQuick
import Tabloom

// Where the keyboard is: one outline, just outside whichever control Tab
// (or a screen reader) has given the keyboard, above the pages, sheets and
// menus. It follows the control as it moves, frame by frame. A control of
// Qt Quick Controls shows it for the keyboard's focus only, not after a
// click. Placed once in the window.
Item {
    id: holder
    property color tint
    // The control the ring is around; null while none shows it.
    readonly property alias control: ring.control

    readonly property Item focused: Window.activeFocusItem
    onFocusedChanged: ring.follow()
    Connections {
        target: holder.Window.window
        function onAfterAnimating() { ring.follow() }
    }

    Rectangle {
        id: ring
        property Item control: null
        // Over the window's popups too, which lie on the window's root above the pages.
        parent: holder.Window.contentItem
        z: 1e9
        color: "transparent"
        border.width: 2
        border.color: holder.tint
        visible: control !== null
        // The ring is drawn, never touched.
        enabled: false

        function follow() {
            const item = holder.focused;
            const shown = item !== null && item.activeFocusOnTab && item.visible && item.width > 0
                          && (item.visualFocus === undefined || item.visualFocus);
            control = shown ? item : null;
            if (!shown || parent === null)
                return;
            const box = item.mapToItem(parent, 0, 0, item.width, item.height);
            x = box.x - 3;
            y = box.y - 3;
            width = box.width + 6;
            height = box.height + 6;
            radius = Math.min(height / 2, (item.radius ?? 9) + 3);
        }
    }
}
