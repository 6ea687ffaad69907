import QtQuick
import QtQuick.Layouts
import Tabloom

// One section of a QV form: an optional header, white rows in a rounded
// group, and an optional footer.
ColumnLayout {
    id: group
    property string header
    property string footer
    default property alias rows: column.data

    Layout.fillWidth: true
    spacing: 6

    Text {
        visible: group.header !== ""
        Layout.leftMargin: 16
        textFormat: Text.PlainText
        text: group.header
        font.pixelSize: TextStyle.footnote
        color: QVStyle.secondary
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: column.implicitHeight
        radius: 10
        color: "white"
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 0
        }
    }
    Text {
        visible: group.footer !== ""
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(group.footer)
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.footnote
        color: QVStyle.secondary
    }
}
