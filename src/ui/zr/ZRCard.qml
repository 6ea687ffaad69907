import QtQuick
import QtQuick.Layouts

// The ZR settings and content card: its children stack top-down.
Item {
    id: card
    property bool highlighted: false
    property real padding: 16
    property real spacing: 12
    default property alias content: column.data

    implicitWidth: column.implicitWidth + 2 * padding
    implicitHeight: column.implicitHeight + 2 * padding

    ZRRoundedFill {
        anchors.fill: parent
        radius: 16
        color: ZRTheme.surface
        strokeColor: card.highlighted ? ZRTheme.alpha(ZRTheme.accent, 0.6) : ZRTheme.border
        strokeWidth: card.highlighted ? 1.5 : 1
    }
    ColumnLayout {
        id: column
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: card.spacing
    }
}
