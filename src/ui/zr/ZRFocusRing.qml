import QtQuick
import Tabloom

// The outline around a control the keyboard has reached.
Rectangle {
    anchors.fill: parent
    anchors.margins: -3
    radius: 15
    color: "transparent"
    border.width: 2
    border.color: ZRTheme.accent
    visible: parent.activeFocus
}
