import QtQuick
import QtQuick.Layouts
import Tabloom

// The gateway's last advice as it came, for comparison on return to the page.
CardBox {
    id: card
    objectName: "rawAdviceCard"
    required property var page

    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        Icon { name: "sparkles"; size: TextStyle.subheadline; color: Theme.ok }
        Text {
            textFormat: Text.PlainText
            text: "最近一条建议"
            font.pixelSize: TextStyle.subheadline
            font.bold: true
            color: Theme.ok
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "rawAdviceTransport"
            visible: text !== ""
            textFormat: Text.PlainText
            text: card.page.values.adviceTransport ?? ""
            font.pixelSize: TextStyle.caption2
            color: Theme.dim
        }
    }
    Text {
        objectName: "rawAdviceText"
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(card.page.values.advice ?? "")
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.callout
        font.bold: true
        color: "white"
    }
    Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: LineBreaks.wrapped("原始回调,仅供回到本页时对照;以悬浮窗为准。")
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.caption2
        color: Theme.dim
    }
}
