import QtQuick
import Tabloom

// A small tone-tinted status tag; long texts wrap. Placed by hand rather than
// by a row layout: a wrapping text in a layout that sizes the tag loops when
// the tag is squeezed.
Item {
    id: tag
    property string text
    property string tone: "neutral"
    property string symbol
    // Drawn under the 12 % tint; transparent shows what lies below.
    property color base: "transparent"
    readonly property color toneColor: ZRTone.color(tone)
    property real maximumWidth: 10000
    readonly property real naturalTextWidth: Math.ceil(metrics.advanceWidth) + 1

    implicitWidth: Math.min(icon.width + 5 + naturalTextWidth + 20, maximumWidth)
    implicitHeight: Math.max(icon.height, label.height) + 8

    Rectangle { anchors.fill: parent; radius: 6; color: tag.base }
    Rectangle { anchors.fill: parent; radius: 6; color: ZRTheme.alpha(tag.toneColor, 0.12) }
    TextMetrics {
        id: metrics
        font: label.font
        text: tag.text
    }
    ZRIcon {
        id: icon
        x: 10
        y: (tag.height - height) / 2
        name: tag.symbol !== "" ? tag.symbol : ZRTone.symbol(tag.tone)
        size: TextStyle.caption2
        font.bold: true
        color: tag.toneColor
    }
    Text {
        id: label
        x: icon.x + icon.width + 5
        y: (tag.height - height) / 2
        width: Math.max(0, Math.min(tag.naturalTextWidth, tag.width - 20 - icon.width - 5))
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(tag.text)
        wrapMode: Text.Wrap
        font.pixelSize: ZRTheme.font.aux.pixelSize
        font.weight: Font.Medium
        color: tag.toneColor
    }
}
