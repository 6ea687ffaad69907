import QtQuick
import QtQuick.Layouts
import Tabloom

// A row of a QV form: a label, an optional value on the right and a hairline
// below unless it is the last. Tappable when something listens. The value
// takes what the label leaves and is cut only when that is too little.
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
        id: labelText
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
        // Laid out in whole pixels: a fraction short of its text would cut it.
        width: Math.max(0, Math.min(Math.ceil(implicitWidth), row.width - 16 - Math.ceil(labelText.implicitWidth) - 12 - 16))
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
    Accessible.role: Accessible.Button
    Accessible.name: row.value !== "" ? row.label + " " + row.value : row.label
    activeFocusOnTab: true
    function accessiblePressAction() { row.tapped() }
    TapHandler { onTapped: row.tapped() }
}
