import QtQuick
import QtQuick.Controls
import Tabloom

// A field of the QV pages: dark text on white, rounded 10, margin 12.
TextField {
    padding: 12
    color: QVStyle.ink
    placeholderTextColor: QVStyle.secondary
    selectionColor: QVStyle.plum
    font.pixelSize: TextStyle.body
    Accessible.name: placeholderText
    background: Rectangle {
        radius: 10
        color: "white"
        border.width: parent.activeFocus ? 1 : 0
        border.color: QVStyle.plum
    }
}
