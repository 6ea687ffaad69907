import QtQuick
import QtQuick.Layouts
import Tabloom

// The brand title and the account chip on one line, or the chip under the
// title when the line is too narrow for both.
FirstFit {
    id: header
    objectName: "zrLobbyHeader"
    required property PageModel page
    Layout.fillWidth: true
    Layout.minimumHeight: 44

    RowLayout {
        spacing: 10
        ZRBrandTitle { page: header.page }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
        ZRAccountChip { page: header.page }
    }
    ColumnLayout {
        spacing: 4
        ZRBrandTitle { page: header.page; Layout.fillWidth: true }
        ZRAccountChip { page: header.page }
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
            text: parent.page.values.displayName ?? ""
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
        MouseArea {
            anchors.fill: parent
            onClicked: chip.page.act("push", ["account"])
        }
    }
}
