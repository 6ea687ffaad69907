import QtQuick
import QtQuick.Layouts
import Tabloom

// The game page's "AI 档位" card: the model in force, the chosen one, and
// the two options.
ZRCard {
    id: card
    objectName: "zrAdviceModelCard"

    PageModel {
        id: page
        name: "ZRAdviceModelCardPage"
    }

    ZRCardTitle {
        title: "AI 档位"
        symbol: "sparkles"
    }
    Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: LineBreaks.wrapped("对局中切换将在下一手生效。")
        wrapMode: Text.Wrap
        font: ZRTheme.font.aux
        color: ZRTheme.textSecondary
    }
    ZRFlowLayout {
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: page.values.tagTexts ?? []
            delegate: ZRTag {
                required property int index
                required property string modelData
                maximumWidth: card.width - 32
                text: modelData
                tone: (page.values.tagTones ?? [])[index] ?? "neutral"
                symbol: (page.values.tagSymbols ?? [])[index] ?? ""
            }
        }
    }
    Repeater {
        model: page.values.optionKeys ?? []
        delegate: Item {
            id: option
            required property int index
            required property string modelData
            readonly property bool selected: modelData === (page.values.selectedKey ?? "")

            objectName: "zrAdviceOption_" + modelData
            Layout.fillWidth: true
            implicitHeight: Math.max(60, optionRow.implicitHeight + 24)
            Accessible.role: Accessible.Button
            Accessible.name: (page.values.optionLabels ?? [])[index] ?? ""

            ZRRoundedFill {
                anchors.fill: parent
                radius: 12
                color: option.selected ? ZRTheme.raised : ZRTheme.surface
                strokeColor: option.selected ? ZRTheme.alpha(ZRTheme.accent, 0.75) : ZRTheme.border
                strokeWidth: option.selected ? 1.5 : 1
            }
            RowLayout {
                id: optionRow
                anchors.fill: parent
                anchors.margins: 12
                spacing: 12
                ZRIcon {
                    name: option.selected ? "checkmark.circle.fill" : "circle"
                    size: TextStyle.title3
                    color: option.selected ? ZRTheme.accent : ZRTheme.textTertiary
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        textFormat: Text.PlainText
                        text: (page.values.optionTitles ?? [])[option.index] ?? ""
                        font.pixelSize: ZRTheme.font.body.pixelSize
                        font.weight: Font.DemiBold
                        color: ZRTheme.text
                    }
                    Text {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: LineBreaks.wrapped((page.values.optionDetails ?? [])[option.index] ?? "")
                        wrapMode: Text.Wrap
                        font: ZRTheme.font.micro
                        color: ZRTheme.textSecondary
                    }
                }
            }
            activeFocusOnTab: true
            function accessiblePressAction() { page.act("select", [option.modelData]) }
            MouseArea {
                anchors.fill: parent
                onClicked: page.act("select", [option.modelData])
            }
        }
    }
    RowLayout {
        objectName: "zrAdvicePendingNote"
        visible: (page.values.pendingNote ?? "") !== ""
        spacing: 4
        ZRIcon {
            name: "clock"
            size: ZRTheme.font.micro.pixelSize
            color: ZRTheme.warning
        }
        Text {
            textFormat: Text.PlainText
            text: page.values.pendingNote ?? ""
            font: ZRTheme.font.micro
            color: ZRTheme.warning
        }
    }
}
