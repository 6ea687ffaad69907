import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects

// Rows and dividers on one rounded surface, clipped to its corners.
Item {
    id: group
    default property alias content: column.data
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight

    ZRRoundedFill {
        id: background
        anchors.fill: parent
        radius: 16
        color: ZRTheme.surface
    }
    ColumnLayout {
        id: column
        width: group.width
        spacing: 0
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: group.width; height: group.height; radius: 16 }
        }
    }
    ZRRoundedFill {
        anchors.fill: parent
        radius: 16
        strokeColor: ZRTheme.border
        strokeWidth: 1
    }
}
