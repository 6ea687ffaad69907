import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tabloom

// The game page's pineapple settings: early action, operation speed and
// AI level, and the gateway's word on the AI level while it has one.
CardBox {
    id: card
    objectName: "pineappleSettingsCard"

    PageModel {
        id: page
        name: "PineappleCardPage"
    }

    component Choice: Rectangle {
        id: chip
        property string title
        property string label
        property bool selected
        signal tapped()
        implicitWidth: Math.max(52, chipText.implicitWidth) + 20
        implicitHeight: 36
        radius: height / 2
        color: selected ? Theme.accent : Qt.rgba(1, 1, 1, 0.06)
        border.width: 1
        border.color: selected ? "transparent" : Qt.rgba(1, 1, 1, 0.1)
        Accessible.role: Accessible.Button
        Accessible.name: label
        Text {
            id: chipText
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: chip.title
            font.pixelSize: TextStyle.subheadline
            font.bold: true
            color: chip.selected ? Theme.bg : Theme.dim
        }
        activeFocusOnTab: true
        function accessiblePressAction() { chip.tapped() }
        TapHandler { onTapped: chip.tapped() }
    }
    component SectionTitle: Text {
        textFormat: Text.PlainText
        font.pixelSize: TextStyle.subheadline
        font.bold: true
        color: "white"
    }

    RowLayout {
        spacing: 6
        Icon { name: "suit.club.fill"; size: TextStyle.subheadline; color: Theme.accent }
        Text {
            textFormat: Text.PlainText
            text: "菠萝设置"
            font.pixelSize: TextStyle.subheadline
            font.bold: true
            color: Theme.accent
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: earlyRow.implicitHeight + 16
        radius: 12
        color: Qt.rgba(1, 1, 1, 0.035)
        border.color: Qt.rgba(1, 1, 1, 0.08)
        RowLayout {
            id: earlyRow
            x: 12
            y: 8
            width: parent.width - 24
            SectionTitle {
                Layout.fillWidth: true
                text: "提前行动"
            }
            ToggleSwitch {
                objectName: "earlyActionSwitch"
                checked: page.values.earlyAction ?? false
                Accessible.name: "提前行动"
                onToggled: page.act("earlyAction", [checked])
            }
        }
    }
    SectionTitle { text: "操作时间" }
    ZRFlowLayout {
        objectName: "opSpeedChips"
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: page.values.opSpeedKeys ?? []
            delegate: Choice {
                required property int index
                required property string modelData
                objectName: "opSpeedChip_" + modelData
                title: (page.values.opSpeedTitles ?? [])[index] ?? ""
                label: (page.values.opSpeedLabels ?? [])[index] ?? ""
                selected: modelData === (page.values.opSpeedSelected ?? "")
                onTapped: page.act("opSpeed", [modelData])
            }
        }
    }
    SectionTitle { text: "算力" }
    ZRFlowLayout {
        objectName: "aiLevelChips"
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: page.values.aiLevelKeys ?? []
            delegate: Choice {
                required property int index
                required property string modelData
                objectName: "aiLevelChip_" + modelData
                title: (page.values.aiLevelTitles ?? [])[index] ?? ""
                label: (page.values.aiLevelLabels ?? [])[index] ?? ""
                selected: modelData === (page.values.aiLevelSelected ?? "")
                onTapped: page.act("aiLevel", [modelData])
            }
        }
    }
    Text {
        objectName: "aiLevelMessage"
        Layout.fillWidth: true
        visible: (page.values.aiLevelMessage ?? "") !== ""
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(page.values.aiLevelMessage ?? "")
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.caption
        color: Theme.amber
    }
    Text {
        textFormat: Text.PlainText
        text: "下一次请求生效"
        font.pixelSize: TextStyle.caption2
        color: Theme.dim
    }
}
