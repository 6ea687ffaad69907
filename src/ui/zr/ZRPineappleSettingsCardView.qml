import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import Tabloom

// The game page's pineapple settings: early action, operation speed, AI level.
ZRCard {
    id: card
    objectName: "zrPineappleCard"

    PageModel {
        id: page
        name: "ZRPineappleSettingsCardPage"
    }

    component Chip: Item {
        id: chip
        property string title
        property bool selected
        property string label
        signal tapped()
        implicitWidth: Math.max(52, chipText.implicitWidth) + 24
        implicitHeight: 44
        Accessible.role: Accessible.Button
        Accessible.name: label
        ZRRoundedFill {
            anchors.fill: parent
            radius: 10
            color: chip.selected ? ZRTheme.raised : ZRTheme.surface
            strokeColor: chip.selected ? ZRTheme.alpha(ZRTheme.accent, 0.75) : ZRTheme.border
            strokeWidth: chip.selected ? 1.5 : 1
        }
        Text {
            id: chipText
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: chip.title
            font.pixelSize: ZRTheme.font.body.pixelSize
            font.weight: Font.DemiBold
            color: chip.selected ? ZRTheme.accent : ZRTheme.textSecondary
        }
        activeFocusOnTab: true
        function accessiblePressAction() { chip.tapped() }
        MouseArea {
            anchors.fill: parent
            onClicked: chip.tapped()
        }
    }
    component SectionLabel: Text {
        textFormat: Text.PlainText
        font.pixelSize: ZRTheme.font.body.pixelSize
        font.weight: Font.DemiBold
        color: ZRTheme.text
    }

    ZRCardTitle {
        title: "菠萝设置"
        symbol: "suit.club.fill"
    }
    Item {
        Layout.fillWidth: true
        implicitHeight: 60
        ZRRoundedFill {
            anchors.fill: parent
            radius: 12
            color: ZRTheme.surface
            strokeColor: ZRTheme.border
            strokeWidth: 1
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            SectionLabel {
                Layout.fillWidth: true
                text: "提前行动"
            }
            ToggleSwitch {
                objectName: "zrEarlyActionSwitch"
                onColor: ZRTheme.accent
                checked: page.values.earlyAction ?? false
                Accessible.name: "提前行动"
                onToggled: page.act("earlyAction", [checked])
            }
        }
    }
    SectionLabel { text: "操作时间" }
    ZRFlowLayout {
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: page.values.opSpeedKeys ?? []
            delegate: Chip {
                required property int index
                required property string modelData
                title: (page.values.opSpeedTitles ?? [])[index] ?? ""
                label: (page.values.opSpeedLabels ?? [])[index] ?? ""
                selected: modelData === (page.values.opSpeedSelected ?? "")
                onTapped: page.act("opSpeed", [modelData])
            }
        }
    }
    SectionLabel { text: "算力" }
    ZRFlowLayout {
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: page.values.aiLevelKeys ?? []
            delegate: Chip {
                required property int index
                required property string modelData
                title: (page.values.aiLevelTitles ?? [])[index] ?? ""
                label: (page.values.aiLevelLabels ?? [])[index] ?? ""
                selected: modelData === (page.values.aiLevelSelected ?? "")
                onTapped: page.act("aiLevel", [modelData])
            }
        }
    }
    Text {
        objectName: "zrAiLevelMessage"
        Layout.fillWidth: true
        visible: (page.values.aiLevelMessage ?? "") !== ""
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(page.values.aiLevelMessage ?? "")
        wrapMode: Text.Wrap
        font: ZRTheme.font.micro
        color: ZRTheme.warning
    }
    Text {
        textFormat: Text.PlainText
        text: "下一次请求生效"
        font: ZRTheme.font.micro
        color: ZRTheme.textSecondary
    }
}
