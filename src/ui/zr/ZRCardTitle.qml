import QtQuick
import Tabloom
import QtQuick.Layouts

// A card's heading: an accent symbol and the title. As wide as its content;
// a title longer than the card wraps instead of pushing the card wider.
// Placed by hand like ZRTag: a wrapping text sized by a row layout loops.
Item {
    id: heading
    property string title
    property string symbol
    readonly property real naturalWidth: (icon.visible ? icon.width + 8 : 0) + Math.ceil(metrics.advanceWidth) + 1

    Layout.fillWidth: true
    Layout.maximumWidth: naturalWidth
    implicitWidth: naturalWidth
    implicitHeight: Math.max(icon.visible ? icon.height : 0, label.height)

    TextMetrics {
        id: metrics
        font: label.font
        text: heading.title
    }
    FontMetrics {
        id: lineMetrics
        font: label.font
    }
    ZRIcon {
        id: icon
        visible: heading.symbol !== ""
        // Centred on the first line when the title wraps.
        y: Math.max(0, (lineMetrics.height - height) / 2)
        name: heading.symbol
        size: ZRTheme.font.bodySmall.pixelSize
        color: ZRTheme.accent
    }
    Text {
        id: label
        x: icon.visible ? icon.width + 8 : 0
        y: icon.visible ? Math.max(0, (icon.height - lineMetrics.height) / 2) : 0
        width: Math.max(0, Math.min(heading.width, heading.naturalWidth) - x)
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(heading.title)
        wrapMode: Text.Wrap
        font: ZRTheme.font.cardTitle
        color: ZRTheme.text
    }
}
