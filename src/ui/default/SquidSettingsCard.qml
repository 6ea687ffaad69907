import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tabloom

// The Squid-mode card of "wpk" and "aa": the model's chain or table, a
// row that opens its sheet, and while recording how a change travels.
CardBox {
    id: card
    objectName: "squidSettingsCard"
    outline: Qt.rgba(1, 1, 1, 0.07)
    spacing: 8

    PageModel {
        id: squid
        name: "SquidCardPage"
    }
    readonly property bool tableMode: squid.values.tableMode ?? false

    RowLayout {
        spacing: 6
        Icon { name: "fish.fill"; size: TextStyle.subheadline; color: Theme.accent }
        Text {
            textFormat: Text.PlainText
            text: "鱿鱼模式"
            font.pixelSize: TextStyle.subheadline
            font.bold: true
            color: Theme.accent
        }
    }
    Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: "只在鱿鱼局生效。是不是鱿鱼局由服务器从牌桌自动识别,普通局、暴击局不用管。经典模式不用填。"
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.caption
        color: Theme.dim
    }
    Rectangle {
        objectName: "squidRow"
        Layout.fillWidth: true
        implicitHeight: squidRow.implicitHeight + 22
        radius: 12
        color: Qt.rgba(1, 1, 1, 0.035)
        border.color: Qt.rgba(1, 1, 1, 0.08)
        Accessible.role: Accessible.Button
        Accessible.name: card.tableMode ? (squid.values.tableAccessible ?? "") : (squid.values.chainAccessible ?? "")
        TapHandler { onTapped: squid.act("openSheet") }
        RowLayout {
            id: squidRow
            x: 12
            y: 11
            width: parent.width - 24
            spacing: 10
            ColumnLayout {
                spacing: 3
                Text {
                    textFormat: Text.PlainText
                    text: card.tableMode ? "翻倍倍率表" : "翻倍倍率"
                    font.pixelSize: TextStyle.subheadline
                    font.bold: true
                    color: "white"
                }
                Text {
                    textFormat: Text.PlainText
                    text: card.tableMode ? "仅翻倍 · 持有条数 → 倍率" : (squid.values.chainCaption ?? "")
                    font.pixelSize: TextStyle.caption2
                    color: Theme.dim
                }
            }
            Item { Layout.fillWidth: true }
            Text {
                visible: card.tableMode
                Layout.maximumWidth: squidRow.width * 0.45
                textFormat: Text.PlainText
                text: squid.values.tableText ?? ""
                wrapMode: Text.Wrap
                maximumLineCount: 2
                horizontalAlignment: Text.AlignRight
                font.pixelSize: TextStyle.footnote
                font.bold: true
                color: squid.values.tableSet ? "white" : Theme.dim
            }
            Row {
                visible: !card.tableMode
                spacing: 3
                Repeater {
                    model: squid.values.chainItems ?? []
                    Row {
                        required property int index
                        required property string modelData
                        spacing: 3
                        Text {
                            visible: index > 0
                            textFormat: Text.PlainText
                            text: "→"
                            font.pixelSize: TextStyle.caption
                            color: Theme.dim
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: modelData
                            font.pixelSize: TextStyle.footnote
                            font.bold: true
                            color: "white"
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }
            Chip {
                text: "修改"
                bold: true
                fill: Qt.rgba(1, 1, 1, 0.1)
                horizontalPadding: 12
                verticalPadding: 5
            }
        }
    }
    Text {
        visible: squid.values.showStatus ?? false
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: squid.values.status ?? ""
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.caption2
        color: Theme.dim
    }

    SquidChainSheet {
        page: squid
        visible: squid.values.chainSheet ?? false
    }
    SquidTableSheet {
        page: squid
        visible: squid.values.tableSheet ?? false
    }
}
