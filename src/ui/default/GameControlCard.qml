import QtQuick
import QtQuick.Layouts
import Tabloom

// "开始使用": record, switch to the game, and the floating window. The
// record button raises the home page's starter; the window button asks the
// window itself and its label follows the model.
CardBox {
    id: card
    objectName: "gameControlCard"
    required property var page
    required property PageModel starter

    Text {
        textFormat: Text.PlainText
        text: "开始使用"
        font.pixelSize: TextStyle.subheadline
        font.bold: true
        color: "white"
    }
    StepRow {
        id: recordStep
        number: 1
        title: card.page.values.recordTitle ?? ""
        detail: card.page.values.recordDetail ?? ""
        BrandButton {
            objectName: "gameRecord"
            width: 64
            height: 36
            text: card.page.values.recordLabel ?? ""
            font.pixelSize: TextStyle.subheadline
            font.bold: true
            destructive: card.page.values.broadcasting ?? false
            onClicked: card.page.act("record")
        }
    }
    Text {
        objectName: "gameRecordFailure"
        visible: text !== ""
        Layout.fillWidth: true
        Layout.leftMargin: recordStep.textIndent
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(card.page.values.recordFailure ?? "")
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.caption
        color: Theme.bad
    }
    StepRow {
        id: switchStep
        number: 2
        title: card.page.values.switchTitle ?? ""
        detail: card.page.values.switchDetail ?? ""
    }
    Text {
        objectName: "majsoulStatus"
        visible: card.page.values.showMajsoulStatus ?? false
        Layout.fillWidth: true
        Layout.leftMargin: switchStep.textIndent
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(card.page.values.majsoulStatus ?? "")
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.caption
        color: Theme.dim
    }
    StepRow {
        number: 3
        title: card.page.values.overlayTitle ?? ""
        detail: card.page.values.overlayDetail ?? ""
        OutlineButton {
            objectName: "gameOverlayToggle"
            width: 64
            height: 36
            text: card.page.values.overlayLabel ?? ""
            font.pixelSize: TextStyle.subheadline
            font.bold: true
            tint: (card.page.values.pipActive ?? false) ? Theme.dim : Theme.accent
            onClicked: card.page.act("toggleOverlay")
        }
    }
    BroadcastManualRow {
        Layout.fillWidth: true
        visible: card.starter.values.needsManualTap ?? false
        starter: card.starter
    }
}
