import QtQuick
import QtQuick.Layouts
import Tabloom

// Back into the current game, with the run status and the record button;
// the manual row once starting by code failed.
ZRHeroCard {
    id: card
    objectName: "zrResumeCard"
    required property PageModel page
    required property PageModel starter
    readonly property bool broadcasting: page.values.broadcasting ?? false

    Text {
        textFormat: Text.PlainText
        text: card.page.values.resumeStatus ?? ""
        font.pixelSize: ZRTheme.font.aux.pixelSize
        font.weight: Font.Medium
        color: ZRTheme.accent
    }
    Item {
        objectName: "zrResumeButton"
        Layout.fillWidth: true
        implicitHeight: resume.implicitHeight
        Accessible.role: Accessible.Button
        Accessible.name: card.page.values.resumeAccessible ?? ""

        ColumnLayout {
            id: resume
            width: parent.width
            spacing: 4
            RowLayout {
                spacing: 6
                Text {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: LineBreaks.wrapped(card.page.values.resumeTitle ?? "")
                    wrapMode: Text.Wrap
                    font: ZRTheme.font.section
                    color: ZRTheme.text
                }
                ZRIcon {
                    name: "chevron.right"
                    size: ZRTheme.font.aux.pixelSize
                    font.weight: Font.DemiBold
                    color: ZRTheme.textTertiary
                }
            }
            Text {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: LineBreaks.wrapped(card.page.values.resumeHint ?? "")
                wrapMode: Text.Wrap
                font: ZRTheme.font.aux
                color: ZRTheme.color(card.page.values.resumeHintTone ?? "textSecondary")
            }
        }
        activeFocusOnTab: true
        function accessiblePressAction() { card.page.act("enter", [card.page.values.resumeGameID ?? ""]) }
        MouseArea {
            anchors.fill: parent
            onClicked: card.page.act("enter", [card.page.values.resumeGameID ?? ""])
        }
    }
    ZRRunStatusTags {}
    Text {
        objectName: "zrRecordFailure"
        visible: text !== ""
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(card.page.values.recordFailure ?? "")
        wrapMode: Text.Wrap
        font: ZRTheme.font.aux
        color: ZRTheme.error
    }
    ZRPrimaryButton {
        objectName: "zrRecordButton"
        visible: !card.broadcasting
        text: card.page.values.recordTitle ?? ""
        symbol: "record.circle"
        onClicked: card.page.act("record", [])
    }
    ZRSecondaryButton {
        objectName: "zrStopRecordButton"
        visible: card.broadcasting
        text: card.page.values.recordTitle ?? ""
        symbol: "stop.circle"
        tone: "error"
        fullWidth: true
        minimumHeight: 50
        onClicked: card.page.act("record", [])
    }
    ZRBroadcastManualRow {
        visible: card.starter.values.needsManualTap ?? false
        starter: card.starter
    }
}
