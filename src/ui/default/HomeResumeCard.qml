import QtQuick
import QtQuick.Layouts
import Tabloom

// The current platform's game for a one-tap return, with the record
// button, and the manual-start row once the hidden picker could not act.
CardBox {
    id: card
    objectName: "homeResumeCard"
    required property var page
    required property PageModel starter
    tint: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.65)

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        ColumnLayout {
            objectName: "homeResume"
            Layout.fillWidth: true
            spacing: 2
            Accessible.role: Accessible.Button
            Accessible.name: card.page.values.resumeAccessible ?? ""
            activeFocusOnTab: true
            function accessiblePressAction() { card.page.act("enter", [card.page.values.resumeGameID ?? ""]) }
            TapHandler { onTapped: card.page.act("enter", [card.page.values.resumeGameID ?? ""]) }
            Text {
                textFormat: Text.PlainText
                text: card.page.values.resumeStatus ?? ""
                font.pixelSize: TextStyle.caption2
                color: Theme.dim
            }
            Text {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: card.page.values.resumeTitle ?? ""
                elide: Text.ElideRight
                font.pixelSize: TextStyle.subheadline
                font.bold: true
                color: "white"
            }
            Text {
                objectName: "homeResumeHint"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: LineBreaks.wrapped(card.page.values.resumeHint ?? "")
                wrapMode: Text.Wrap
                font.pixelSize: TextStyle.caption2
                color: card.page.values.resumeHintAmber ? Theme.amber : Theme.dim
            }
        }
        BrandButton {
            objectName: "homeRecord"
            Layout.preferredWidth: 64
            Layout.preferredHeight: 36
            text: card.page.values.recordLabel ?? ""
            font.pixelSize: TextStyle.subheadline
            font.bold: true
            destructive: card.page.values.broadcasting ?? false
            Accessible.name: card.page.values.recordAccessible ?? ""
            onClicked: card.page.act("record")
        }
    }
    Text {
        objectName: "homeRecordFailure"
        visible: text !== ""
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(card.page.values.recordFailure ?? "")
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.caption2
        color: Theme.amber
    }
    BroadcastManualRow {
        Layout.fillWidth: true
        visible: card.starter.values.needsManualTap ?? false
        starter: card.starter
    }
}
