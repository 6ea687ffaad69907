import QtQuick
import QtQuick.Layouts
import Tabloom

// A label with minus and plus: each tap asks for one step down or up; the
// page model keeps the value within its range.
RowLayout {
    id: stepper
    property string label
    // The widest label the value can give: the label keeps its room, so a
    // step never moves the buttons and rows of steppers line up.
    property string widestLabel
    property SkinTheme theme: StandardSkin
    property color textColor: theme.strongText
    property color fill: Qt.rgba(1, 1, 1, 0.1)
    signal step(int delta)
    spacing: 6

    Text {
        id: labelText
        Layout.fillWidth: true
        Layout.minimumWidth: implicitWidth
        Layout.preferredWidth: Math.max(implicitWidth, Math.ceil(widest.advanceWidth))
        textFormat: Text.PlainText
        text: stepper.label
        font.pixelSize: TextStyle.subheadline
        font.bold: true
        color: stepper.textColor
    }
    TextMetrics {
        id: widest
        font: labelText.font
        text: stepper.widestLabel
    }
    Repeater {
        model: [-1, 1]
        Rectangle {
            required property int modelData
            objectName: stepper.objectName ? stepper.objectName + (modelData < 0 ? "Down" : "Up") : ""
            implicitWidth: 30
            implicitHeight: 28
            radius: 7
            color: stepper.fill
            Accessible.role: Accessible.Button
            Accessible.name: (stepper.label !== "" ? stepper.label + " " : "") + (modelData < 0 ? "减少" : "增加")
            activeFocusOnTab: true
            function accessiblePressAction() { stepper.step(modelData) }
            TapHandler { onTapped: stepper.step(parent.modelData) }
            Text {
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: parent.modelData < 0 ? "−" : "+"
                font.pixelSize: TextStyle.headline
                color: stepper.textColor
            }
        }
    }
}
