import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects

// The lobby's lead card: hero gradient, faint cyan outline, blue shadow.
Item {
    id: card
    default property alias content: column.data
    implicitWidth: column.implicitWidth + 36
    implicitHeight: column.implicitHeight + 36

    ZRRoundedFill {
        id: fill
        anchors.fill: parent
        radius: 16
        gradient: ZRTheme.heroGradient
        strokeColor: ZRTheme.alpha(ZRTheme.accent, 0.35)
        strokeWidth: 1
        // The software path draws no shader effect: there the card goes without its shadow.
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: DropShadow {
            color: ZRTheme.alpha(ZRTheme.primary, 0.22)
            radius: 16
            samples: 33
            verticalOffset: 10
            transparentBorder: true
        }
    }
    ColumnLayout {
        id: column
        x: 18
        y: 18
        width: card.width - 36
        spacing: 14
    }
}
