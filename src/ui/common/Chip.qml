import QtQuick
import Tabloom

// A small capsule with a word, optionally led by a symbol.
Rectangle {
    id: chip
    property string text
    property string symbol
    property SkinTheme theme: StandardSkin
    property color foreground: theme.secondaryText
    property color fill: Qt.rgba(1, 1, 1, 0.08)
    property real fontSize: TextStyle.caption2
    property bool bold: false
    property real horizontalPadding: 7
    property real verticalPadding: 3

    implicitWidth: row.implicitWidth + 2 * horizontalPadding
    implicitHeight: row.implicitHeight + 2 * verticalPadding
    radius: height / 2
    color: fill

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 3
        Icon {
            visible: chip.symbol !== ""
            name: chip.symbol
            size: chip.fontSize
            color: chip.foreground
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            textFormat: Text.PlainText
            text: chip.text
            font.pixelSize: chip.fontSize
            font.bold: chip.bold
            color: chip.foreground
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
