import QtQuick
import QtQuick.Layouts
import Tabloom

// A row of a QV form: a label, an optional value on the right and a hairline
// below unless it is the last. Tappable when something listens.
Item {
    id: row
    property string label
    property string value
    property color labelColor: QVStyle.ink
    property bool last: false
    signal tapped()

    Layout.fillWidth: true
    implicitHeight: 44

    Text {
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        text: row.label
        font.pixelSize: TextStyle.body
        color: row.labelColor
    }
    Text {
        objectName: row.objectName === "" ? "" : row.objectName + "Value"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, row.width * 0.6)
        elide: Text.ElideMiddle
        horizontalAlignment: Text.AlignRight
        textFormat: Text.PlainText
        text: row.value
        font.pixelSize: TextStyle.body
        color: QVStyle.secondary
    }
    Rectangle {
        visible: !row.last
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Qt.rgba(0, 0, 0, 0.08)
    }
    TapHandler { onTapped: row.tapped() }
}
