import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tabloom

// A centred alert with a title, a message and one button that closes it.
Popup {
    id: alert
    property string title
    property string message
    property string buttonText

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 80 : 270, 300)
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    // Escape reaches only a popup that has the focus.
    focus: true
    background: Rectangle {
        radius: 14
        color: Qt.rgba(0.96, 0.96, 0.96, 1)
    }

    ColumnLayout {
        width: parent.width
        spacing: 0
        Text {
            Layout.fillWidth: true
            Layout.topMargin: 20
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            text: LineBreaks.wrapped(alert.title)
            wrapMode: Text.Wrap
            font.pixelSize: TextStyle.headline
            font.bold: true
            color: QVStyle.ink
        }
        Text {
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.topMargin: 6
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            text: LineBreaks.wrapped(alert.message)
            wrapMode: Text.Wrap
            font.pixelSize: TextStyle.footnote
            color: QVStyle.ink
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Qt.rgba(0, 0, 0, 0.15)
        }
        Text {
            objectName: "qvAlertButton"
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            text: alert.buttonText
            font.pixelSize: TextStyle.body
            font.bold: true
            color: QVStyle.plum
            Accessible.role: Accessible.Button
            Accessible.name: text
            activeFocusOnTab: true
            function accessiblePressAction() { alert.close() }
            TapHandler { onTapped: alert.close() }
        }
    }
}
