import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tabloom

// The game page's Squid-mode card of "wpk" and "aa": when the setting
// applies, the session's chain or table in one tappable row that opens its
// sheet, and while recording when a change reaches the server.
ZRCard {
    id: card
    objectName: "zrSquidSettingsCard"

    PageModel {
        id: page
        name: "ZRSquidSettingsCard"
    }
    // The sheets' own `page` would shadow the id.
    readonly property var squidPage: page
    readonly property bool warning: (page.values.rowTone ?? "") === "warning"

    // The icon font's only fish lies on a plate and is unreadable this small.
    ZRCardTitle {
        title: "鱿鱼模式"
        symbol: "drop"
    }
    Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(page.values.note ?? "")
        wrapMode: Text.Wrap
        font: ZRTheme.font.aux
        color: ZRTheme.textSecondary
    }
    Item {
        objectName: "zrSquidRow"
        Layout.fillWidth: true
        implicitHeight: rowColumn.implicitHeight + 24
        Accessible.role: Accessible.Button
        Accessible.name: page.values.rowLabel ?? ""
        ZRRoundedFill {
            anchors.fill: parent
            radius: 12
            color: ZRTheme.raised
            strokeColor: ZRTheme.border
            strokeWidth: 1
        }
        ColumnLayout {
            id: rowColumn
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 10
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: LineBreaks.wrapped(page.values.rowTitle ?? "")
                        wrapMode: Text.Wrap
                        font.pixelSize: ZRTheme.font.body.pixelSize
                        font.weight: Font.DemiBold
                        color: ZRTheme.text
                    }
                    Text {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: LineBreaks.wrapped(page.values.rowDetail ?? "")
                        wrapMode: Text.Wrap
                        font: ZRTheme.font.micro
                        color: ZRTheme.textSecondary
                    }
                }
                RowLayout {
                    Layout.alignment: Qt.AlignTop
                    spacing: 4
                    Text {
                        textFormat: Text.PlainText
                        text: "修改"
                        font.pixelSize: ZRTheme.font.aux.pixelSize
                        font.weight: Font.Medium
                        color: ZRTheme.link
                    }
                    ZRIcon {
                        name: "chevron.right"
                        size: TextStyle.caption2
                        font.bold: true
                        color: ZRTheme.link
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                ZRIcon {
                    Layout.alignment: Qt.AlignTop
                    firstLineOf: valueText
                    name: card.warning ? "exclamationmark.triangle" : "checkmark.circle"
                    size: ZRTheme.font.bodySmall.pixelSize
                    color: valueText.color
                }
                Text {
                    id: valueText
                    objectName: "zrSquidRowValue"
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: LineBreaks.wrapped(page.values.rowValue ?? "")
                    wrapMode: Text.Wrap
                    font.pixelSize: ZRTheme.font.bodySmall.pixelSize
                    font.weight: Font.DemiBold
                    color: card.warning ? ZRTheme.warning : ZRTheme.text
                }
            }
        }
        activeFocusOnTab: true
        function accessiblePressAction() { page.act("openSheet") }
        TapHandler { onTapped: page.act("openSheet") }
    }
    Text {
        objectName: "zrSquidBroadcastLine"
        Layout.fillWidth: true
        visible: text !== ""
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(page.values.broadcastLine ?? "")
        wrapMode: Text.Wrap
        font: ZRTheme.font.micro
        color: ZRTheme.textSecondary
    }

    ZRSheetPopup {
        objectName: "zrSquidMultiplierPopup"
        visible: page.values.showMultiplierSheet ?? false
        onClosed: page.act("closeSheet")
        contentItem: ZRSquidMultiplierSheet { page: card.squidPage }
    }
    ZRSheetPopup {
        objectName: "zrAaTablePopup"
        visible: page.values.showAaTableSheet ?? false
        onClosed: page.act("closeSheet")
        contentItem: ZRAaMultiplierTableSheet { page: card.squidPage }
    }
}
