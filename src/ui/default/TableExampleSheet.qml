import QtQuick
import QtQuick.Layouts
import Tabloom

// The example sheet: the game's default table beside the table as it should
// be set, and where in the game the settings are.
SheetFrame {
    id: sheet
    objectName: "tableExampleSheet"
    required property var page
    cancelText: ""
    fill: Theme.bg
    accent: Theme.ok
    onDone: page.act("hideExample")
    onClosed: page.act("hideExample")

    component Example: ColumnLayout {
        id: example
        property bool ok
        property string picture
        property string label
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.alignment: Qt.AlignTop
        spacing: 6
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: example.width
            spacing: 4
            Icon {
                name: example.ok ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                size: TextStyle.caption
                color: example.ok ? Theme.ok : Theme.amber
            }
            Text {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: example.ok ? "正确设置" : "默认（识别失败）"
                maximumLineCount: 1
                elide: Text.ElideRight
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: TextStyle.caption * 0.7
                font.pixelSize: TextStyle.caption
                font.bold: true
                color: example.ok ? Theme.ok : Theme.amber
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: width * (image.implicitHeight > 0 ? image.implicitHeight / image.implicitWidth : 2)
            radius: 18
            color: "transparent"
            clip: true
            Image {
                id: image
                objectName: "examplePicture_" + example.picture
                anchors.fill: parent
                source: example.picture !== "" ? example.picture + ".svg" : ""
                sourceSize.width: 480
                fillMode: Image.PreserveAspectFit
                Accessible.role: Accessible.Graphic
                Accessible.name: example.label
            }
            Rectangle {
                anchors.fill: parent
                radius: 18
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.08)
            }
        }
    }

    Text {
        objectName: "exampleTitle"
        Layout.fillWidth: true
        Layout.topMargin: 4
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        text: sheet.page.values.exampleTitle ?? ""
        font.pixelSize: TextStyle.headline
        font.bold: true
        color: "white"
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        Example {
            ok: false
            picture: (sheet.page.values.examplePictures ?? [])[0] ?? ""
            label: (sheet.page.values.exampleLabels ?? [])[0] ?? ""
        }
        Example {
            ok: true
            picture: (sheet.page.values.examplePictures ?? [])[1] ?? ""
            label: (sheet.page.values.exampleLabels ?? [])[1] ?? ""
        }
    }
    Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(sheet.page.values.exampleEntry ?? "")
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.caption
        color: Theme.dim
    }
}
