import QtQuick
import Tabloom

// An on/off switch in the page's tint.
Rectangle {
    id: control
    property bool checked: false
    signal toggled(bool on)

    implicitWidth: 51
    implicitHeight: 31
    radius: height / 2
    color: checked ? QVStyle.plum : Qt.rgba(120 / 255, 120 / 255, 128 / 255, 0.16)
    Accessible.role: Accessible.CheckBox
    Accessible.checked: checked

    Rectangle {
        width: 27
        height: 27
        radius: 13.5
        y: 2
        x: control.checked ? control.width - width - 2 : 2
        color: "white"
        border.color: Qt.rgba(0, 0, 0, 0.06)
    }
    // A press or toggle is a tap: the page decides, the binding stays.
    activeFocusOnTab: true
    function accessiblePressAction() { control.toggled(!control.checked) }
    function accessibleToggleAction() { control.toggled(!control.checked) }
    TapHandler { onTapped: control.toggled(!control.checked) }
}
