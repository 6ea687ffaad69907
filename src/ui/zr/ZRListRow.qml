import QtQuick
import Tabloom
import QtQuick.Layouts

// One row of a grouped list: optional symbol, title, trailing piece, chevron.
Item {
    id: listRow
    property string title
    property string symbol
    property bool showsChevron: false
    default property alias trailing: trailingRow.data
    signal tapped()

    Layout.fillWidth: true
    implicitHeight: Math.max(52, row.implicitHeight + 24)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 12
        ZRIcon {
            visible: listRow.symbol !== ""
            Layout.preferredWidth: 24
            horizontalAlignment: Text.AlignHCenter
            name: listRow.symbol
            size: ZRTheme.font.body.pixelSize
            color: ZRTheme.accent
        }
        Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: LineBreaks.wrapped(listRow.title)
            wrapMode: Text.Wrap
            font: ZRTheme.font.body
            color: ZRTheme.text
        }
        RowLayout { id: trailingRow }
        ZRIcon {
            visible: listRow.showsChevron
            name: "chevron.right"
            size: ZRTheme.font.aux.pixelSize
            font.weight: Font.DemiBold
            color: ZRTheme.textTertiary
        }
    }
    Accessible.role: Accessible.Button
    Accessible.name: title
    activeFocusOnTab: true
    function accessiblePressAction() { listRow.tapped() }
    MouseArea {
        anchors.fill: parent
        onClicked: listRow.tapped()
    }
}
