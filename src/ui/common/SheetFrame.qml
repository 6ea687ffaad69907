import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tabloom

// A modal sheet from the bottom: a title bar with cancel and done, and the
// content below it, scrolling when it is taller than the window.
Popup {
    id: sheet
    property string title
    property string cancelText: "取消"
    property string doneText: "完成"
    property bool doneEnabled: true
    property SkinTheme theme: StandardSkin
    property color fill: theme.surface
    property color textColor: theme.text
    property color accent: theme.accent
    // "取消" only dismisses: it keeps this colour whether or not saving is possible.
    property color cancelColor: accent
    readonly property real edge: theme.sheetPadding
    default property alias content: column.data
    signal done()

    parent: Overlay.overlay
    modal: true
    width: parent ? PageColumn.width(parent.width) : 0
    height: parent ? parent.height * 0.9 : 0
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 0
    closePolicy: Popup.CloseOnEscape
    // Escape reaches only a popup that has the focus.
    focus: true
    background: Rectangle {
        color: sheet.fill
        radius: 16
    }
    Overlay.modal: SheetDim {}

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            id: bar
            readonly property real side: Math.max(cancelLabel.implicitWidth, doneLabel.implicitWidth)
            Layout.fillWidth: true
            Layout.leftMargin: sheet.edge
            Layout.rightMargin: sheet.edge
            Layout.topMargin: sheet.edge
            Layout.bottomMargin: 12
            Text {
                id: cancelLabel
                objectName: "sheetCancel"
                // Both sides as wide as the wider one: the title sits in the middle.
                Layout.preferredWidth: bar.side
                textFormat: Text.PlainText
                text: sheet.cancelText
                color: sheet.cancelColor
                font.pixelSize: TextStyle.body
                Accessible.role: Accessible.Button
                Accessible.name: text
                activeFocusOnTab: true
                function accessiblePressAction() { sheet.close() }
                TapHandler { onTapped: sheet.close() }
            }
            Text {
                objectName: "sheetTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: sheet.title
                color: sheet.textColor
                font.pixelSize: TextStyle.headline
                font.bold: true
            }
            Text {
                id: doneLabel
                objectName: "sheetDone"
                Layout.preferredWidth: bar.side
                horizontalAlignment: Text.AlignRight
                textFormat: Text.PlainText
                text: sheet.doneText
                color: sheet.accent
                opacity: sheet.doneEnabled ? 1 : 0.4
                font.pixelSize: TextStyle.body
                font.bold: true
                Accessible.role: Accessible.Button
                Accessible.name: text
                activeFocusOnTab: true
                function accessiblePressAction() { if (sheet.doneEnabled) sheet.done() }
                TapHandler {
                    enabled: sheet.doneEnabled
                    onTapped: sheet.done()
                }
            }
        }
        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: column.implicitHeight + 24
            clip: true
            ColumnLayout {
                id: column
                x: sheet.edge
                width: parent.width - 2 * sheet.edge
                spacing: 12
            }
        }
    }
}
