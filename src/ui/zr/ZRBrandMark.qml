import QtQuick
import Qt5Compat.GraphicalEffects

// The ZR brand picture, drawn: the brand gradient with the initials.
Item {
    id: mark
    objectName: "zrBrandMark"
    property real size: 64
    property bool glow: false
    width: size
    height: size
    Accessible.ignored: true

    ZRRoundedFill {
        anchors.fill: parent
        radius: mark.size * 0.24
        gradient: ZRTheme.brandGradient
        strokeColor: ZRTheme.alpha(ZRTheme.accent, 0.35)
        strokeWidth: mark.glow ? 1 : 0
        // The software path draws no shader effect: there the tile goes without its shadow.
        layer.enabled: mark.glow && GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: DropShadow {
            color: ZRTheme.alpha(ZRTheme.primary, 0.45)
            radius: 24
            samples: 49
            verticalOffset: 16
            transparentBorder: true
        }
    }
    Text {
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: "ZR"
        font.pixelSize: mark.size * 0.38
        font.weight: Font.Black
        color: ZRTheme.ink
    }
}
