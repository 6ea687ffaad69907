import QtQuick
import QtQuick.Layouts
import Tabloom

// The inline navigation bar of the QV pages: a back arrow when `canGoBack`,
// the title in the middle and an optional trailing symbol button.
Rectangle {
    id: bar
    property string title
    property bool canGoBack: false
    property string trailingSymbol
    property string trailingName
    signal back()
    signal trailingTapped()

    Layout.fillWidth: true
    implicitHeight: 44
    color: QVStyle.paper

    Text {
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: bar.title
        font.pixelSize: TextStyle.headline
        font.bold: true
        color: QVStyle.ink
    }
    Row {
        objectName: "qvNavigationBack"
        visible: bar.canGoBack
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Accessible.role: Accessible.Button
        Accessible.name: "返回"
        Text {
            textFormat: Text.PlainText
            text: "‹"
            font.pixelSize: 30
            color: QVStyle.plum
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            textFormat: Text.PlainText
            text: "Lumaro"
            font.pixelSize: TextStyle.body
            color: QVStyle.plum
            anchors.verticalCenter: parent.verticalCenter
        }
        TapHandler { onTapped: bar.back() }
    }
    Icon {
        objectName: "qvNavigationTrailing"
        visible: bar.trailingSymbol !== ""
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        name: bar.trailingSymbol
        size: 26
        color: QVStyle.plum
        Accessible.role: Accessible.Button
        Accessible.name: bar.trailingName
        TapHandler { onTapped: bar.trailingTapped() }
    }
}
