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
        text: LineBreaks.wrapped(squid.values.note ?? "")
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
        activeFocusOnTab: true
        function accessiblePressAction() { squid.act("openSheet") }
        TapHandler { onTapped: squid.act("openSheet") }
        // The value moves under the titles where titles, value and "修改" no
        // longer share a line. Decided from the texts' natural widths alone:
        // a measure of the laid-out items would change with the choice and
        // the layout would never settle.
        GridLayout {
            id: squidRow
            readonly property real titlesWidth: Math.ceil(Math.max(titleNeed.advanceWidth, captionNeed.advanceWidth))
            readonly property real valueWidth: card.tableMode ? Math.ceil(tableNeed.advanceWidth) : chain.implicitWidth
            readonly property bool narrow: width < titlesWidth + 10 + valueWidth + 10 + edit.implicitWidth
            TextMetrics { id: titleNeed; font: titleText.font; text: titleText.text }
            TextMetrics { id: captionNeed; font: captionText.font; text: captionText.text }
            TextMetrics { id: tableNeed; font: tableText.font; text: tableText.text }
            x: 12
            y: 11
            width: parent.width - 24
            columns: narrow ? 2 : 3
            columnSpacing: 10
            rowSpacing: 8
            ColumnLayout {
                id: titles
                Layout.row: 0
                Layout.column: 0
                Layout.fillWidth: true
                spacing: 3
                Text {
                    id: titleText
                    textFormat: Text.PlainText
                    text: card.tableMode ? "翻倍倍率表" : "翻倍倍率"
                    font.pixelSize: TextStyle.subheadline
                    font.bold: true
                    color: "white"
                }
                Text {
                    id: captionText
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: LineBreaks.wrapped(card.tableMode ? "仅翻倍 · 持有条数 → 倍率" : (squid.values.chainCaption ?? ""))
                    wrapMode: Text.Wrap
                    font.pixelSize: TextStyle.caption2
                    color: Theme.dim
                }
            }
            Text {
                id: tableText
                objectName: "squidTableText"
                visible: card.tableMode
                Layout.row: squidRow.narrow ? 1 : 0
                Layout.column: squidRow.narrow ? 0 : 1
                Layout.columnSpan: squidRow.narrow ? 2 : 1
                Layout.fillWidth: squidRow.narrow
                Layout.maximumWidth: squidRow.narrow ? squidRow.width : squidRow.valueWidth
                textFormat: Text.PlainText
                text: LineBreaks.wrapped(squid.values.tableText ?? "")
                wrapMode: Text.Wrap
                maximumLineCount: 2
                horizontalAlignment: squidRow.narrow ? Text.AlignLeft : Text.AlignRight
                font.pixelSize: TextStyle.footnote
                font.bold: true
                color: squid.values.tableSet ? "white" : Theme.dim
            }
            Row {
                id: chain
                objectName: "squidChainText"
                visible: !card.tableMode
                Layout.row: squidRow.narrow ? 1 : 0
                Layout.column: squidRow.narrow ? 0 : 1
                Layout.columnSpan: squidRow.narrow ? 2 : 1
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
                id: edit
                objectName: "squidEdit"
                Layout.row: 0
                Layout.column: squidRow.narrow ? 1 : 2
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
        text: LineBreaks.wrapped(squid.values.status ?? "")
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
