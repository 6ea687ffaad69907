import QtQuick
import Tabloom
import QtQuick.Layouts

// Shown in place of a record button once the hidden picker could not act:
// the user starts or stops the broadcast with the visible picker.
Rectangle {
    id: row
    objectName: "broadcastManualRow"
    required property PageModel starter
    implicitHeight: content.implicitHeight + 16
    radius: 10
    color: Qt.rgba(Theme.busy.r, Theme.busy.g, Theme.busy.b, 0.12)

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 8
        spacing: 12

        Icon {
            name: "exclamationmark.triangle.fill"
            color: Theme.busy
        }
        Text {
            objectName: "broadcastManualInstruction"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: LineBreaks.wrapped((row.starter.values.notice ?? "") || picker.manualInstruction)
            wrapMode: Text.Wrap
            font.pixelSize: TextStyle.caption2
            color: Theme.busy
        }
        Rectangle {
            Layout.preferredWidth: 56
            Layout.preferredHeight: 56
            radius: 12
            color: Theme.felt

            // Every picker presses on each change of the counter: only a
            // row on screen may hold one, or one tap would start and stop.
            Loader {
                id: picker
                anchors.fill: parent
                active: row.visible
                readonly property string manualInstruction: item ? item.manualInstruction : ""
                sourceComponent: BroadcastPickerView {
                    starter: row.starter
                    tappable: true
                }
            }
        }
    }
}
