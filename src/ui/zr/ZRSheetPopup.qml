import QtQuick
import QtQuick.Controls
import Tabloom

// A ZR sheet from the bottom, over the page's bar and the dimmed page, as
// wide as the page's column. Escape stands for the swipe-down.
Popup {
    parent: Overlay.overlay
    modal: true
    width: parent ? PageColumn.width(parent.width) : 0
    height: parent ? parent.height * 0.92 : 0
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 0
    closePolicy: Popup.CloseOnEscape
    // Escape reaches only a popup that has the focus.
    focus: true
    background: Rectangle {
        color: ZRTheme.bg
        radius: 16
    }
    Overlay.modal: SheetDim {}
}
