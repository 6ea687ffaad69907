import QtQuick
import QtQuick.Layouts
import Tabloom
import Qt5Compat.GraphicalEffects

// The one main action of a screen: full width, the blue gradient.
Item {
    id: button
    property string text
    property bool busy: false
    // Optional symbol before the text.
    property string symbol
    signal clicked()

    implicitHeight: Math.max(50, label.implicitHeight)
    Layout.fillWidth: true
    scale: look.values.scale ?? 1
    Accessible.role: Accessible.Button
    Accessible.name: text
    // Tab reaches it and Space presses it, as with any desktop button.
    activeFocusOnTab: true
    Keys.onSpacePressed: event => { if (!event.isAutoRepeat) button.clicked() }

    PageModel {
        id: look
        name: "ZRControlLook"
        arguments: ({ "kind": "primary" })
    }
    function refresh() { look.act("state", [button.enabled, button.busy, mouse.pressed]) }
    onEnabledChanged: refresh()
    onBusyChanged: refresh()
    Component.onCompleted: refresh()

    ZRRoundedFill {
        anchors.fill: parent
        radius: 12
        color: ZRTheme.color(look.values.fill ?? "")
        gradient: look.values.fill === "primaryGradient" ? ZRTheme.primaryGradient : null
        strokeColor: ZRTheme.color(look.values.outline ?? "")
        strokeWidth: (look.values.outline ?? "") !== "" ? 1 : 0
        // The software path draws no shader effect: there the button goes without its shadow.
        layer.enabled: (look.values.shadow ?? false) && GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: DropShadow {
            color: ZRTheme.alpha(ZRTheme.primary, 0.35)
            radius: 12
            samples: 25
            verticalOffset: 8
            transparentBorder: true
        }
    }
    Row {
        id: label
        anchors.centerIn: parent
        spacing: 8
        readonly property color color: ZRTheme.color(look.values.foreground ?? "")
        Spinner {
            anchors.verticalCenter: parent.verticalCenter
            running: button.busy
            size: 18
            color: ZRTheme.textSecondary
        }
        ZRIcon {
            id: icon
            visible: button.symbol !== "" && !button.busy
            anchors.verticalCenter: parent.verticalCenter
            name: button.symbol
            size: ZRTheme.font.button.pixelSize
            color: label.color
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(implicitWidth, button.width - 32 - (icon.visible ? icon.width + 8 : 0) - (button.busy ? 26 : 0)))
            textFormat: Text.PlainText
            text: button.text
            elide: Text.ElideRight
            font: ZRTheme.font.button
            color: label.color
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
