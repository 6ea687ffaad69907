import QtQuick
import QtQuick.Controls
import Tabloom

// An on/off switch drawn in the skin: a rounded track in the accent colour
// while on, a white knob.
Switch {
    id: control
    property color onColor: StandardSkin.accent

    padding: 0
    spacing: 0
    text: ""
    implicitWidth: 51
    implicitHeight: 31
    // This Qt sets a switch's state on a screen reader's press without
    // telling the page; a press is a click, which does.
    function click() {
        if (!enabled)
            return;
        toggle();
        toggled();
        clicked();
    }
    function accessiblePressAction() { click() }
    function accessibleToggleAction() { click() }

    indicator: Rectangle {
        x: control.leftPadding
        y: (control.height - height) / 2
        implicitWidth: 51
        implicitHeight: 31
        radius: height / 2
        color: control.checked ? control.onColor : Qt.rgba(1, 1, 1, 0.16)
        opacity: control.enabled ? 1 : 0.5

        Rectangle {
            width: 27
            height: 27
            radius: height / 2
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: control.down ? "#e6e6e6" : "white"
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
    contentItem: Item {}
}
