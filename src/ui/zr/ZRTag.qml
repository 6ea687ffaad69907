import QtQuick
import QtQuick.Layouts

// A small tone-tinted status tag; long texts wrap.
Item {
    id: tag
    property string text
    property string tone: "neutral"
    property string symbol
    // Drawn under the 12 % tint; transparent shows what lies below.
    property color base: "transparent"
    readonly property color toneColor: ZRTone.color(tone)
    property real maximumWidth: 10000

    implicitWidth: Math.min(row.implicitWidth + 20, maximumWidth)
    implicitHeight: row.implicitHeight + 8

    Rectangle { anchors.fill: parent; radius: 6; color: tag.base }
    Rectangle { anchors.fill: parent; radius: 6; color: ZRTheme.alpha(tag.toneColor, 0.12) }
    RowLayout {
        id: row
        x: 10
        y: 4
        width: tag.width - 20
        spacing: 5
        ZRIcon {
            name: tag.symbol !== "" ? tag.symbol : ZRTone.symbol(tag.tone)
            size: TextStyle.caption2
            font.bold: true
            color: tag.toneColor
        }
        Text {
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            textFormat: Text.PlainText
            text: tag.text
            wrapMode: Text.Wrap
            font.pixelSize: ZRTheme.font.aux.pixelSize
            font.weight: Font.Medium
            color: tag.toneColor
        }
    }
}
