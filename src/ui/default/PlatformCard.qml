import QtQuick
import QtQuick.Layouts
import Tabloom

// The game page's platform rows: "使用中" on the current one, "切换" on
// the others; all of them locked, with the reason, while switching waits.
CardBox {
    id: card
    objectName: "platformCard"
    required property string gameID

    PageModel {
        id: page
        name: "PlatformCardPage"
        arguments: ({ "gameID": card.gameID })
    }

    RowLayout {
        spacing: 6
        Icon { name: "gamecontroller.fill"; size: TextStyle.subheadline; color: Theme.accent }
        Text {
            textFormat: Text.PlainText
            text: "游戏平台"
            font.pixelSize: TextStyle.subheadline
            font.bold: true
            color: Theme.accent
        }
    }
    Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(page.values.subtitle ?? "")
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.caption
        color: Theme.dim
    }
    Repeater {
        model: page.values.platformKeys ?? []
        Rectangle {
            id: row
            required property int index
            required property string modelData
            readonly property bool on: modelData === (page.values.currentPlatform ?? "")
            readonly property bool rowEnabled: page.values.rowsEnabled ?? false
            objectName: "platformRow_" + modelData
            Layout.fillWidth: true
            implicitHeight: rowContent.implicitHeight + 20
            radius: 12
            opacity: rowEnabled ? 1 : 0.45
            color: Qt.rgba(1, 1, 1, on ? 0.07 : 0.03)
            border.width: 1
            border.color: on ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.65) : Qt.rgba(1, 1, 1, 0.08)
            Accessible.role: Accessible.Button
            Accessible.name: page.values.platformAccessible[index] ?? ""
            activeFocusOnTab: true
            function accessiblePressAction() { if (row.rowEnabled) page.act("choose", [row.modelData]) }
            TapHandler {
                enabled: row.rowEnabled
                onTapped: page.act("choose", [row.modelData])
            }
            RowLayout {
                id: rowContent
                x: 12
                y: 10
                width: row.width - 24
                spacing: 12
                Icon {
                    name: "hexagon.fill"
                    size: 15
                    color: row.on ? Theme.accent : Qt.rgba(Theme.dim.r, Theme.dim.g, Theme.dim.b, 0.55)
                }
                ColumnLayout {
                    spacing: 1
                    Text {
                        textFormat: Text.PlainText
                        text: page.values.platformTitles[row.index] ?? ""
                        font.pixelSize: TextStyle.subheadline
                        font.bold: true
                        color: "white"
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: page.values.detail ?? ""
                        font.pixelSize: TextStyle.caption2
                        color: Theme.dim
                    }
                }
                Item { Layout.fillWidth: true }
                Chip {
                    text: row.on ? "使用中" : "切换"
                    bold: true
                    foreground: row.on ? Theme.bg : Theme.dim
                    fill: row.on ? Theme.accent : Qt.rgba(1, 1, 1, 0.1)
                    horizontalPadding: 12
                    verticalPadding: 5
                }
            }
        }
    }
    Text {
        objectName: "platformLockNote"
        visible: page.values.showLockNote ?? false
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(page.values.lockNote ?? "")
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.caption2
        color: Theme.dim
    }
}
