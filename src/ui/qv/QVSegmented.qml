import QtQuick
import QtQuick.Layouts
import Tabloom

// A segmented choice: the titles side by side, the chosen one raised.
Rectangle {
    id: control
    property var titles: []
    property int index: 0
    property string accessibleName
    signal chosen(int index)

    Layout.fillWidth: true
    implicitHeight: 32
    radius: 8
    color: Qt.rgba(118 / 255, 118 / 255, 128 / 255, 0.12)
    Accessible.name: accessibleName

    RowLayout {
        anchors.fill: parent
        anchors.margins: 2
        spacing: 0
        Repeater {
            model: control.titles
            Rectangle {
                required property int index
                required property string modelData
                objectName: "segment" + modelData
                Layout.fillWidth: true
                Layout.fillHeight: true
                radius: 7
                color: index === control.index ? "white" : "transparent"
                Text {
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: modelData
                    font.pixelSize: TextStyle.footnote
                    font.bold: index === control.index
                    color: QVStyle.ink
                }
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData
                Accessible.checked: index === control.index
                activeFocusOnTab: true
                function accessiblePressAction() { control.chosen(index) }
                TapHandler { onTapped: control.chosen(index) }
            }
        }
    }
}
