import QtQuick
import QtQuick.Controls
import Tabloom

// The gold button, or red when destructive: dim while disabled, a little
// dimmer while pressed. It keeps the font of its surroundings.
AbstractButton {
    id: button
    property SkinTheme theme: StandardSkin
    property bool destructive: false
    property color labelColor: destructive ? theme.text : theme.onAction
    property real cornerRadius: 9
    property bool busy: false
    property color spinnerColor: labelColor

    leftPadding: 14
    rightPadding: 14
    topPadding: 8
    bottomPadding: 8
    opacity: !enabled ? 0.45 : pressed ? 0.8 : 1.0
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
            Spinner {
                objectName: "brandButtonSpinner"
                running: button.busy
                size: label.implicitHeight + 4
                color: button.spinnerColor
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: button.text
                font: button.font
                color: button.labelColor
            }
        }
    }
    background: Rectangle {
        radius: button.cornerRadius
        color: button.theme.danger
        gradient: button.destructive ? null : goldGradient
        Gradient {
            id: goldGradient
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: button.theme.actionStart }
            GradientStop { position: 0.5; color: button.theme.actionMiddle }
            GradientStop { position: 1.0; color: button.theme.actionEnd }
        }
    }
}
