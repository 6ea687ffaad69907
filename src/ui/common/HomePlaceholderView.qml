import QtQuick
import QtQuick.Layouts
import Tabloom

// A home screen still to be built: it names itself and already owns the
// home's starter, its hidden picker and a record button, so a press starts or
// stops the capture process. Whether a broadcast runs comes from the session.
Rectangle {
    id: view
    objectName: "homePlaceholderView"
    property string screen
    color: "#101010"

    PageModel {
        id: page
        name: "PlaceholderPage"
        arguments: ({ "screen": view.screen })
    }
    PageModel {
        id: homeStarter
        name: "BroadcastStarter"
    }
    readonly property bool manual: homeStarter.values.needsManualTap ?? false

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width - 56
        spacing: 18

        Text {
            objectName: "placeholderScreen"
            Layout.alignment: Qt.AlignHCenter
            textFormat: Text.PlainText
            text: page.values.screen ?? ""
            font.pixelSize: TextStyle.title
            color: "white"
        }
        Rectangle {
            objectName: "recordButton"
            visible: !view.manual
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 160
            implicitHeight: 44
            radius: 10
            color: appModel.broadcasting ? Theme.bad : Theme.felt
            Accessible.role: Accessible.Button
            Accessible.name: label.text

            Text {
                id: label
                objectName: "recordButtonLabel"
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: appModel.broadcasting ? "停止录屏" : "开始录屏"
                font.pixelSize: TextStyle.subheadline
                font.bold: true
                color: "white"
            }
            MouseArea {
                anchors.fill: parent
                onClicked: homeStarter.act("raise", [])
            }
        }
        BroadcastManualRow {
            visible: view.manual
            Layout.fillWidth: true
            starter: homeStarter
        }
    }

    BroadcastHiddenPicker {
        anchors.bottom: parent.bottom
        starter: homeStarter
    }
}
