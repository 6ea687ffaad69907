import QtQuick
import QtQuick.Controls
import Tabloom

// The QV pages' buttons: plum filled (prominent) or plum on a faint plum
// (bordered); dim while disabled.
AbstractButton {
    id: button
    property bool prominent: true
    property string symbol

    leftPadding: 14
    rightPadding: 14
    topPadding: 8
    bottomPadding: 8
    font.pixelSize: TextStyle.body
    opacity: enabled ? (pressed ? 0.8 : 1) : 0.4
    Accessible.name: text
    // A screen reader's press (listed once, by the role) is a click; this Qt's
    // buttons do nothing on it by themselves.
    function accessiblePressAction() { if (enabled) clicked() }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Icon {
                visible: button.symbol !== ""
                name: button.symbol
                size: button.font.pixelSize
                color: label.color
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: button.text
                font: button.font
                color: button.prominent ? "white" : QVStyle.plum
            }
        }
    }
    background: Rectangle {
        radius: 9
        color: button.prominent ? QVStyle.plum : Qt.rgba(QVStyle.plum.r, QVStyle.plum.g, QVStyle.plum.b, 0.12)
    }
}
