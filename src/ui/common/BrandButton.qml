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
    // This Qt's buttons offer a press to screen readers and do nothing on it.
    Accessible.onPressAction: if (enabled) clicked()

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
        // Where the keyboard is, once Tab has reached the button.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: button.cornerRadius + 3
            color: "transparent"
            border.width: 2
            border.color: button.theme.accent
            visible: button.visualFocus
        }
    }
}
