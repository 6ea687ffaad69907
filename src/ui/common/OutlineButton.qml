import QtQuick
import QtQuick.Controls
import Tabloom

// The bordered button: a tinted word on a faint fill of the tint; the
// prominent form fills with the tint and writes the word dark.
AbstractButton {
    id: button
    property SkinTheme theme: StandardSkin
    property color tint: theme.accent
    property bool prominent: false

    leftPadding: 10
    rightPadding: 10
    topPadding: 5
    bottomPadding: 5
    font.pixelSize: TextStyle.caption2
    font.bold: true
    opacity: !enabled ? 0.45 : pressed ? 0.7 : 1.0
    Accessible.name: text
    // A screen reader's press (listed once, by the role) is a click; this Qt's
    // buttons do nothing on it by themselves.
    function accessiblePressAction() { if (enabled) clicked() }

    contentItem: Text {
        textFormat: Text.PlainText
        text: button.text
        font: button.font
        color: button.prominent ? "black" : button.tint
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 7
        color: button.prominent ? button.tint : Qt.rgba(button.tint.r, button.tint.g, button.tint.b, 0.15)
    }
}
