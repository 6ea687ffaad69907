import QtQuick
import QtQuick.Layouts

// A card's heading: an accent symbol and the title.
RowLayout {
    property string title
    property string symbol
    spacing: 8

    ZRIcon {
        visible: parent.symbol !== ""
        name: parent.symbol
        size: ZRTheme.font.bodySmall.pixelSize
        color: ZRTheme.accent
    }
    Text {
        textFormat: Text.PlainText
        text: parent.title
        font: ZRTheme.font.cardTitle
        color: ZRTheme.text
    }
}
