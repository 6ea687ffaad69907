import QtQuick
import QtQuick.Layouts
import Tabloom

// The brand title and the account chip on one line, or the chip under the
// title when the line is too narrow for both.
GridLayout {
    id: header
    objectName: "zrLobbyHeader"
    required property PageModel page
    // Measured on the items themselves, which show in either layout.
    readonly property bool stacked: width < title.implicitWidth + 10 + 8 + 10 + chip.implicitWidth
    Layout.fillWidth: true
    Layout.minimumHeight: 44
    columns: stacked ? 1 : 2
    columnSpacing: 10 + 8 + 10
    rowSpacing: 4

    ZRBrandTitle {
        id: title
        objectName: "zrBrandTitle"
        page: header.page
        Layout.fillWidth: true
    }
    ZRAccountChip {
        id: chip
        page: header.page
        Layout.alignment: header.stacked ? Qt.AlignLeft : Qt.AlignRight | Qt.AlignVCenter
    }

    component ZRBrandTitle: RowLayout {
        required property PageModel page
        spacing: 10
        ZRBrandMark {
            size: 30
            glow: false
        }
        Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: LineBreaks.wrapped(parent.page.values.displayName ?? "")
            wrapMode: Text.Wrap
            font.pixelSize: ZRTheme.font.section.pixelSize
            font.bold: true
            color: ZRTheme.text
        }
    }

    component ZRAccountChip: Item {
        id: chip
        required property PageModel page
        objectName: "zrAccountChip"
        implicitWidth: content.implicitWidth + 24
        implicitHeight: Math.max(32, content.implicitHeight) + 12
        Accessible.role: Accessible.Button
        Accessible.name: page.values.chipAccessible ?? ""

        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 6
            anchors.bottomMargin: 6
            radius: height / 2
            color: ZRTheme.surface
            border.color: ZRTheme.border
            border.width: 1
        }
        RowLayout {
            id: content
            anchors.centerIn: parent
            spacing: 6
            ZRIcon {
                name: "bolt.fill"
                size: ZRTheme.font.aux.pixelSize
                color: ZRTheme.accent
            }
            Text {
                objectName: "zrAccountChipText"
                textFormat: Text.PlainText
                text: chip.page.values.chipText ?? ""
                font: ZRTheme.font.aux
                color: ZRTheme.textSecondary
            }
            ZRIcon {
                name: "chevron.right"
                size: TextStyle.caption2
                font.weight: Font.DemiBold
                color: ZRTheme.textTertiary
            }
        }
        activeFocusOnTab: true
        function accessiblePressAction() { chip.page.act("push", ["account"]) }
        MouseArea {
            anchors.fill: parent
            onClicked: chip.page.act("push", ["account"])
        }
    }
}
