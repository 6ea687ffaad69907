import QtQuick
import QtQuick.Layouts
import Tabloom

// A warning: symbol, bold title and a detail that wraps, on a faint fill
// of its tone with an outline of the same tone.
Rectangle {
    id: banner
    property string symbol
    property SkinTheme theme: StandardSkin
    property color tone: theme.warning
    property string title
    property string detail
    property color titleColor: theme.strongText
    property color detailColor: theme.secondaryText

    Layout.fillWidth: true
    implicitHeight: row.implicitHeight + 24
    radius: 12
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.12)
    border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.45)
    border.width: 1

    RowLayout {
        id: row
        x: 12
        y: 12
        width: banner.width - 24
        spacing: 10
        Icon {
            name: banner.symbol
            color: banner.tone
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "bannerTitle"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: LineBreaks.wrapped(banner.title)
                wrapMode: Text.Wrap
                font.pixelSize: TextStyle.subheadline
                font.bold: true
                color: banner.titleColor
            }
            Text {
                objectName: "bannerDetail"
                Layout.fillWidth: true
                visible: banner.detail !== ""
                textFormat: Text.PlainText
                text: LineBreaks.wrapped(banner.detail)
                wrapMode: Text.Wrap
                font.pixelSize: TextStyle.caption
                color: banner.detailColor
            }
        }
    }
}
