import QtQuick
import Tabloom
import QtQuick.Layouts

// A build whose environment is not configured, in the ZR skin.
Rectangle {
    objectName: "zrUnavailableView"
    color: ZRTheme.bg

    PageModel {
        id: page
        name: "ZRUnavailablePage"
    }

    ColumnLayout {
        x: PageColumn.left(parent.width) + 28
        y: 28
        width: PageColumn.width(parent.width) - 56
        height: parent.height - 56
        spacing: 18

        Item { Layout.fillHeight: true }
        Icon {
            objectName: "zrUnavailableSymbol"
            Layout.alignment: Qt.AlignHCenter
            name: "icloud.slash"
            size: TextStyle.largeTitle
            color: ZRTheme.warning
        }
        Text {
            objectName: "zrUnavailableTitle"
            Layout.alignment: Qt.AlignHCenter
            textFormat: Text.PlainText
            text: page.values.displayName ?? ""
            font.pixelSize: TextStyle.title
            font.bold: true
            color: ZRTheme.text
        }
        Text {
            objectName: "zrUnavailableMessage"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: LineBreaks.wrapped(page.values.message ?? "")
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: TextStyle.callout
            color: ZRTheme.textSecondary
        }
        Text {
            objectName: "zrUnavailableVersion"
            Layout.alignment: Qt.AlignHCenter
            textFormat: Text.PlainText
            text: page.values.versionLine ?? ""
            font.pixelSize: TextStyle.caption
            color: ZRTheme.textTertiary
        }
        Item { Layout.fillHeight: true }
    }
}
