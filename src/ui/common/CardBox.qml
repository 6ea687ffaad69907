import QtQuick
import QtQuick.Layouts
import Tabloom

// A rounded card that spans the width it is offered, its content stacked
// at the leading edge. A tint draws a thicker outline in that colour.
Rectangle {
    id: card
    property SkinTheme theme: StandardSkin
    property color tint: "transparent"
    readonly property bool tinted: tint.a > 0
    property color fill: theme.surface
    property color outline: theme.outline
    property real padding: 14
    property alias spacing: column.spacing
    default property alias content: column.data

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 2 * padding
    radius: 14
    color: fill
    border.color: tinted ? tint : outline
    border.width: tinted ? 1.5 : 1

    ColumnLayout {
        id: column
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: 10
    }
}
