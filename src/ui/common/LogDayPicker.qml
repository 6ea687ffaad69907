import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tabloom

// The day whose log goes with a problem report: "日志日期", then the chosen
// day's label in a menu of the listed days, or "本机暂无日志". The page
// model lists the days and settles the choice; this row only shows them.
RowLayout {
    id: picker
    property var days: []
    property var labels: []
    property string label: "请选择"
    property SkinTheme theme: StandardSkin
    property color dim: theme.secondaryText
    property color tint: theme.accent
    // The menu of days, over the page.
    property color menuFill: theme.raised
    property color menuText: theme.text
    signal chosen(string day)

    objectName: "logDayPicker"
    spacing: 8
    Layout.fillWidth: true

    // Opens the menu of days, for a row drawn as one field around the picker.
    function openMenu() {
        if (!picker.enabled || picker.days.length === 0)
            return
        // Under the label where the window has room for the whole menu,
        // over it where not: never shifted onto the label.
        const below = dayLabel.mapToItem(null, 0, dayLabel.height + menu.gap).y
        menu.y = below + menu.fullHeight <= picker.Overlay.overlay.height ? dayLabel.height + menu.gap
                                                                          : -menu.fullHeight - menu.gap
        menu.open()
    }

    // A resize moves the label anywhere, out of the window too, and leaves
    // the side chosen above stale: the menu closes rather than stay behind.
    Connections {
        target: picker.Overlay.overlay
        enabled: menu.visible
        function onWidthChanged() { menu.close() }
        function onHeightChanged() { menu.close() }
    }

    Text {
        objectName: "logDayCaption"
        textFormat: Text.PlainText
        text: "日志日期"
        font.pixelSize: TextStyle.caption
        color: picker.dim
    }
    Item { Layout.fillWidth: true }
    Text {
        visible: picker.days.length === 0
        textFormat: Text.PlainText
        text: "本机暂无日志"
        font.pixelSize: TextStyle.caption
        color: picker.dim
    }
    Row {
        id: dayLabel
        objectName: "logDayMenuLabel"
        visible: picker.days.length > 0
        spacing: 4
        Accessible.role: Accessible.Button
        Accessible.name: picker.label
        activeFocusOnTab: true
        function accessiblePressAction() { if (picker.enabled) picker.openMenu() }
        Text {
            objectName: "logDayChosen"
            textFormat: Text.PlainText
            text: picker.label
            font.pixelSize: TextStyle.caption
            font.bold: true
            color: picker.tint
            anchors.verticalCenter: parent.verticalCenter
        }
        Icon {
            objectName: "logDayChevron"
            name: "chevron.up.chevron.down"
            size: TextStyle.caption2
            color: picker.tint
            anchors.verticalCenter: parent.verticalCenter
        }
        TapHandler {
            enabled: picker.enabled
            onTapped: picker.openMenu()
        }
        // Hangs from the label, flush with its trailing edge.
        Menu {
            id: menu
            readonly property real gap: 6
            readonly property real entryHeight: 40
            readonly property real fullHeight: picker.days.length * entryHeight + topPadding + bottomPadding
            objectName: "logDayMenu"
            title: "日志日期"
            x: parent.width - width
            padding: 6
            background: Rectangle {
                implicitWidth: 180
                radius: 12
                color: picker.menuFill
                border.color: Qt.rgba(picker.menuText.r, picker.menuText.g, picker.menuText.b, 0.14)
                border.width: 1
            }
            Repeater {
                model: picker.days
                MenuItem {
                    id: entry
                    required property int index
                    readonly property bool current: (picker.labels[index] ?? "") === picker.label
                    text: picker.labels[index] ?? ""
                    implicitHeight: menu.entryHeight
                    onTriggered: picker.chosen(picker.days[index])
                    // The menu closes on the entry's trigger, as on a click.
                    Accessible.onPressAction: triggered()
                    contentItem: Text {
                        leftPadding: 8
                        rightPadding: 8
                        verticalAlignment: Text.AlignVCenter
                        textFormat: Text.PlainText
                        text: entry.text
                        font.pixelSize: TextStyle.subheadline
                        font.bold: entry.current
                        color: entry.current ? picker.tint : picker.menuText
                    }
                    background: Rectangle {
                        radius: 8
                        color: entry.highlighted || entry.down ? Qt.rgba(picker.tint.r, picker.tint.g, picker.tint.b, 0.16)
                                                              : "transparent"
                    }
                }
            }
        }
    }
}
