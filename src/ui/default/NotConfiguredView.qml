import QtQuick
import Tabloom
import QtQuick.Layouts

// A build whose environment is not configured, in the default look.
Rectangle {
    objectName: "notConfiguredView"
    color: Theme.bg

    PageModel {
        id: page
        name: "NotConfiguredPage"
    }

    ColumnLayout {
        x: PageColumn.left(parent.width) + 28
        y: 28
        width: PageColumn.width(parent.width) - 56
        height: parent.height - 56
        spacing: 18

        Item { Layout.fillHeight: true }
        Icon {
            objectName: "notConfiguredSymbol"
            Layout.alignment: Qt.AlignHCenter
            name: "icloud.slash"
            size: TextStyle.largeTitle
            color: "white"
        }
        Text {
            objectName: "notConfiguredTitle"
            Layout.alignment: Qt.AlignHCenter
            textFormat: Text.PlainText
            text: page.values.displayName ?? ""
            font.pixelSize: TextStyle.title
            font.bold: true
            color: "white"
        }
        Text {
            objectName: "notConfiguredMessage"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: LineBreaks.wrapped(page.values.message ?? "")
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: TextStyle.body
            color: "white"
        }
        Text {
            objectName: "notConfiguredVersion"
            Layout.alignment: Qt.AlignHCenter
            textFormat: Text.PlainText
            text: page.values.versionLine ?? ""
            font.pixelSize: TextStyle.caption
            color: "white"
        }
        Item { Layout.fillHeight: true }
    }
}
