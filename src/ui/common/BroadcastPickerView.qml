import QtQuick
import Tabloom

// One picker: presses whenever the starter's counter changes after it was
// made. As the manual row's visible picker it is also tapped by hand.
Item {
    id: picker
    required property PageModel starter
    property bool tappable: false
    readonly property var trigger: starter.values.trigger
    readonly property string manualInstruction: coordinator.values.manualInstruction ?? ""

    PageModel {
        id: coordinator
        name: "BroadcastPicker"
        starter: picker.starter
    }

    onTriggerChanged: coordinator.act("update", [trigger])

    Accessible.role: Accessible.Button
    Accessible.name: "开启系统录屏"
    Accessible.ignored: !tappable
    activeFocusOnTab: picker.tappable
    function accessiblePressAction() { if (tappable) coordinator.act("tap", []) }

    Icon {
        objectName: "broadcastPickerButton"
        anchors.centerIn: parent
        visible: picker.tappable
        name: "record.circle"
        size: Math.min(picker.width, picker.height) * 0.6
        color: "white"
    }
    MouseArea {
        anchors.fill: parent
        enabled: picker.tappable
        onClicked: coordinator.act("tap", [])
    }
}
