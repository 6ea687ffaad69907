import QtQuick
import QtQuick.Layouts
import Tabloom

// What to set in the hold'em game's table display for recognition, with a
// sheet of a wrong and a right example table.
CardBox {
    id: card
    objectName: "tableSetupCard"
    required property var page
    Accessible.role: Accessible.Grouping

    RowLayout {
        Layout.fillWidth: true
        Icon { name: "checkmark.shield.fill"; size: TextStyle.subheadline; color: Theme.ok }
        Text {
            textFormat: Text.PlainText
            text: "识别环境"
            font.pixelSize: TextStyle.subheadline
            font.bold: true
            color: Theme.ok
        }
        Item { Layout.fillWidth: true }
        OutlineButton {
            objectName: "tableSetupExample"
            text: "查看示例"
            contentItem: Row {
                spacing: 4
                Icon { name: "photo"; size: TextStyle.caption2; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    textFormat: Text.PlainText
                    text: "查看示例"
                    font.pixelSize: TextStyle.caption2
                    font.bold: true
                    color: Theme.accent
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            onClicked: card.page.act("showExample")
        }
    }
    Text {
        objectName: "tableSetupIntro"
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(card.page.values.setupIntro ?? "")
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.caption
        color: Theme.dim
    }
    Repeater {
        model: card.page.values.requirementTitles ?? []
        RowLayout {
            required property int index
            required property string modelData
            objectName: "tableRequirement" + index
            Layout.fillWidth: true
            spacing: 10
            Icon {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 6
                name: "circle.fill"
                size: 7
                color: Theme.busy
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: LineBreaks.wrapped(modelData)
                    wrapMode: Text.Wrap
                    font.pixelSize: TextStyle.subheadline
                    color: "white"
                }
                Text {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: LineBreaks.wrapped((card.page.values.requirementValues ?? [])[index] ?? "")
                    wrapMode: Text.Wrap
                    font.pixelSize: TextStyle.caption2
                    color: Theme.dim
                }
            }
        }
    }

    TableExampleSheet {
        page: card.page
        visible: card.page.values.exampleShown ?? false
    }
}
