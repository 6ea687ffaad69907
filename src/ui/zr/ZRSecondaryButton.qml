import QtQuick
import QtQuick.Layouts
import Tabloom

// A smaller action, neutral or tinted by a tone.
Item {
    id: button
    property string text
    // Optional symbol before the text.
    property string symbol
    // Empty: the neutral look.
    property string tone
    property bool fullWidth: false
    property real minimumHeight: 44
    signal clicked()

    implicitWidth: labelRow.implicitWidth + 28
    implicitHeight: Math.max(minimumHeight, labelRow.implicitHeight)
    Layout.fillWidth: fullWidth
    opacity: look.values.opacity ?? 1
    Accessible.role: Accessible.Button
    Accessible.name: text
    // Tab reaches it and Space presses it, as with any desktop button.
    activeFocusOnTab: true
    Keys.onSpacePressed: event => { if (!event.isAutoRepeat) button.clicked() }

    PageModel {
        id: look
        name: "ZRControlLook"
        arguments: ({ "kind": "secondary", "tone": button.tone })
    }
    function refresh() { look.act("state", [button.enabled, mouse.pressed]) }
    // The look names the tint by its tone ("info" has no token of its own), the rest by token.
    function paint(name) { return name !== "" && name === look.values.tint ? ZRTone.color(name) : ZRTheme.color(name) }
    onEnabledChanged: refresh()
    Component.onCompleted: refresh()

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: ZRTheme.color(look.values.backing ?? "")
    }
    ZRRoundedFill {
        anchors.fill: parent
        radius: 10
        color: ZRTheme.alpha(button.paint(look.values.fill ?? ""), look.values.fillOpacity ?? 1)
        strokeColor: button.paint(look.values.outline ?? "")
        strokeWidth: 1
    }
    Row {
        id: labelRow
        anchors.centerIn: parent
        spacing: 6
        ZRIcon {
            visible: button.symbol !== ""
            anchors.verticalCenter: parent.verticalCenter
            name: button.symbol
            size: ZRTheme.font.bodySmall.pixelSize
            color: label.color
        }
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: button.text
            font.pixelSize: ZRTheme.font.bodySmall.pixelSize
            font.weight: Font.DemiBold
            color: button.paint(look.values.foreground ?? "")
        }
    }
    function accessiblePressAction() { if (button.enabled) button.clicked() }
    MouseArea {
        id: mouse
        anchors.fill: parent
        onPressedChanged: button.refresh()
        onClicked: button.clicked()
    }
}
