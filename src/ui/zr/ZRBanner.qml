import QtQuick
import Tabloom
import QtQuick.Layouts

// A tone-tinted notice: symbol, title, optional detail, then an optional
// trailing piece under the texts.
Item {
    id: banner
    property string tone: "neutral"
    property string symbol
    property string title
    property string detail
    default property alias trailing: trailingColumn.data
    readonly property color toneColor: ZRTone.color(tone)

    implicitHeight: row.implicitHeight + 24
    Layout.fillWidth: true
    Accessible.role: Accessible.StaticText
    Accessible.name: detail === "" ? title : title + "\n" + detail

    ZRRoundedFill {
        anchors.fill: parent
        radius: 12
        color: ZRTheme.alpha(banner.toneColor, 0.1)
        strokeColor: ZRTheme.alpha(banner.toneColor, 0.4)
        strokeWidth: 1
    }
    RowLayout {
        id: row
        x: 12
        y: 12
        width: banner.width - 24
        spacing: 10
        ZRIcon {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
            name: banner.symbol !== "" ? banner.symbol : ZRTone.symbol(banner.tone)
            size: ZRTheme.font.bodySmall.pixelSize
            color: banner.toneColor
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 4
            Text {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: LineBreaks.wrapped(banner.title)
                wrapMode: Text.Wrap
                font.pixelSize: ZRTheme.font.aux.pixelSize
                font.weight: Font.DemiBold
                color: ZRTheme.text
            }
            Text {
                Layout.fillWidth: true
                visible: banner.detail !== ""
                textFormat: Text.PlainText
                text: LineBreaks.wrapped(banner.detail)
                wrapMode: Text.Wrap
                font: ZRTheme.font.aux
                color: ZRTheme.textSecondary
            }
            ColumnLayout {
                id: trailingColumn
                Layout.fillWidth: true
                visible: children.length > 0
            }
        }
    }
}
