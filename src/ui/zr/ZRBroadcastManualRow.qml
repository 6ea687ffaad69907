import QtQuick
import QtQuick.Layouts
import Tabloom

// Shown once starting the broadcast by code failed: the user starts or
// stops it with the visible picker.
Item {
    id: row
    objectName: "zrBroadcastManualRow"
    required property PageModel starter
    Layout.fillWidth: true
    implicitHeight: content.implicitHeight + 24

    PageModel {
        id: page
        name: "ZRBroadcastManualRowPage"
    }

    ZRRoundedFill {
        anchors.fill: parent
        radius: 12
        color: ZRTheme.alpha(ZRTheme.warning, 0.1)
        strokeColor: ZRTheme.alpha(ZRTheme.warning, 0.4)
        strokeWidth: 1
    }
    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        ZRIcon {
            name: "exclamationmark.triangle"
            size: ZRTheme.font.bodySmall.pixelSize
            color: ZRTheme.warning
        }
        Text {
            objectName: "zrBroadcastManualInstruction"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: LineBreaks.wrapped((row.starter.values.notice ?? "") || (page.values.instruction ?? ""))
            wrapMode: Text.Wrap
            font: ZRTheme.font.aux
            color: ZRTheme.text
        }
        Rectangle {
            Layout.preferredWidth: 56
            Layout.preferredHeight: 56
            radius: 12
            color: ZRTheme.raised
            // Every picker presses on each change of the counter: only a
            // row on screen may hold one, or one tap would start and stop.
            Loader {
                anchors.fill: parent
                active: row.visible
                sourceComponent: BroadcastPickerView {
                    starter: row.starter
                    tappable: true
                }
            }
        }
    }
}
