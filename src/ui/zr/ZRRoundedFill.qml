import QtQuick
import Qt5Compat.GraphicalEffects

// A rounded rectangle filled with a colour or a ZRTheme gradient and
// stroked with an optional outline.
Item {
    id: fill
    property real radius: 12
    property color color: "transparent"
    property var gradient: null
    property color strokeColor: "transparent"
    property real strokeWidth: 0

    Rectangle {
        id: shape
        anchors.fill: parent
        radius: fill.radius
        color: fill.gradient ? "white" : fill.color
        visible: !fill.gradient
    }
    LinearGradient {
        anchors.fill: parent
        visible: !!fill.gradient
        source: shape
        start: Qt.point(0, 0)
        end: fill.gradient && fill.gradient.direction === "horizontal" ? Qt.point(width, 0) : Qt.point(width, height)
        gradient: Gradient {
            GradientStop {
                position: fill.gradient ? fill.gradient.stops[0][0] : 0
                color: fill.gradient ? fill.gradient.stops[0][1] : "transparent"
            }
            GradientStop {
                position: fill.gradient ? fill.gradient.stops[1][0] : 1
                color: fill.gradient ? fill.gradient.stops[1][1] : "transparent"
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: fill.radius
        color: "transparent"
        visible: fill.strokeWidth > 0
        border.color: fill.strokeColor
        border.width: fill.strokeWidth
    }
}
