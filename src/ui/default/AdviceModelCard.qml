import QtQuick
import QtQuick.Layouts
import Tabloom

// The game page's "AI 档位" card: one row per advice model; a choice made
// during a hand shows when it takes effect and which model still runs.
CardBox {
    id: card
    objectName: "adviceModelCard"

    PageModel {
        id: page
        name: "AdviceModelCardPage"
    }

    RowLayout {
        spacing: 6
        Icon { name: "sparkles"; size: TextStyle.subheadline; color: Theme.accent }
        Text {
            textFormat: Text.PlainText
            text: "AI 档位"
            font.pixelSize: TextStyle.subheadline
            font.bold: true
            color: Theme.accent
        }
    }
    Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: LineBreaks.wrapped("对局中切换将在下一手生效。")
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.caption
        color: Theme.dim
    }
    Repeater {
        model: page.values.optionKeys ?? []
        Rectangle {
            id: row
            required property int index
            required property string modelData
            readonly property bool selected: modelData === (page.values.selectedKey ?? "")
            objectName: "adviceModelRow_" + modelData
            Layout.fillWidth: true
            implicitHeight: rowContent.implicitHeight + 20
            radius: 12
            color: Qt.rgba(1, 1, 1, selected ? 0.07 : 0.03)
            border.width: 1
            border.color: selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.65) : Qt.rgba(1, 1, 1, 0.08)
            Accessible.role: Accessible.Button
            Accessible.name: (page.values.optionLabels ?? [])[index] ?? ""
            activeFocusOnTab: true
            function accessiblePressAction() { page.act("select", [row.modelData]) }
            TapHandler { onTapped: page.act("select", [row.modelData]) }
            RowLayout {
                id: rowContent
                x: 12
                y: 10
                width: row.width - 24
                spacing: 12
                Icon {
                    name: row.selected ? "checkmark.circle.fill" : "circle"
                    size: 20
                    color: row.selected ? Theme.accent : Theme.dim
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        textFormat: Text.PlainText
                        text: (page.values.optionTitles ?? [])[row.index] ?? ""
                        font.pixelSize: TextStyle.subheadline
                        font.bold: true
                        color: "white"
                    }
                    Text {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: LineBreaks.wrapped((page.values.optionDetails ?? [])[row.index] ?? "")
                        wrapMode: Text.Wrap
                        font.pixelSize: TextStyle.caption2
                        color: Theme.dim
                    }
                }
                Chip {
                    objectName: "adviceModelChip_" + row.modelData
                    text: (page.values.optionChips ?? [])[row.index] ?? ""
                    bold: true
                    foreground: row.selected ? Theme.bg : Theme.dim
                    fill: row.selected ? Theme.accent : Qt.rgba(1, 1, 1, 0.1)
                    horizontalPadding: 12
                    verticalPadding: 5
                }
            }
        }
    }
    RowLayout {
        objectName: "adviceModelFooter"
        visible: page.values.pending ?? false
        spacing: 4
        Icon { name: "clock"; size: TextStyle.caption2; color: Theme.amber }
        Text {
            textFormat: Text.PlainText
            text: page.values.footer ?? ""
            font.pixelSize: TextStyle.caption2
            color: Theme.amber
        }
    }
}
