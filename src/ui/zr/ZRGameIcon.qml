import QtQuick
import Tabloom

// A game's square glyph on the light tile.
Rectangle {
    property string glyph
    property real size: 48
    implicitWidth: size
    implicitHeight: size
    radius: 10
    color: ZRTheme.text
    Accessible.ignored: true

    Text {
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: parent.glyph
        font.pixelSize: parent.size * 0.52
        font.bold: true
        color: ZRTheme.ink
    }
}
