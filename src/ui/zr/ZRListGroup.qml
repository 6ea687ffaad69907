import QtQuick
import QtQuick.Layouts

// Rows and dividers on one rounded surface. Nothing in them is filled out to
// the corners, so they need no mask (which the software path would not draw).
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
    }
    ZRRoundedFill {
        anchors.fill: parent
        radius: 16
        strokeColor: ZRTheme.border
        strokeWidth: 1
    }
}
