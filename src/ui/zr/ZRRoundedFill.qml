import QtQuick
import QtQuick.Shapes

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
        anchors.fill: parent
        radius: fill.radius
        color: fill.color
        visible: !fill.gradient
    }
    // A path, not a shader effect: the software drawing path draws it too,
    // and a diagonal needs more than a Rectangle's two directions. On OpenGL
    // a layer smooths its edges; in software the painter does, and a layer
    // there is not drawn at a scale over 1.
    Shape {
        id: gradientFill
        anchors.fill: parent
        visible: !!fill.gradient
        layer.enabled: visible && GraphicsInfo.api !== GraphicsInfo.Software
        layer.samples: 4
        readonly property real r: Math.max(0, Math.min(fill.radius, width / 2, height / 2))
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: gradientFill.width
                y2: fill.gradient && fill.gradient.direction === "horizontal" ? 0 : gradientFill.height
                GradientStop {
                    position: fill.gradient ? fill.gradient.stops[0][0] : 0
                    color: fill.gradient ? fill.gradient.stops[0][1] : "transparent"
                }
                GradientStop {
                    position: fill.gradient ? fill.gradient.stops[1][0] : 1
                    color: fill.gradient ? fill.gradient.stops[1][1] : "transparent"
                }
            }
            startX: gradientFill.r
            startY: 0
            PathLine { x: gradientFill.width - gradientFill.r; y: 0 }
            PathArc { x: gradientFill.width; y: gradientFill.r; radiusX: gradientFill.r; radiusY: gradientFill.r }
            PathLine { x: gradientFill.width; y: gradientFill.height - gradientFill.r }
            PathArc { x: gradientFill.width - gradientFill.r; y: gradientFill.height; radiusX: gradientFill.r; radiusY: gradientFill.r }
            PathLine { x: gradientFill.r; y: gradientFill.height }
            PathArc { x: 0; y: gradientFill.height - gradientFill.r; radiusX: gradientFill.r; radiusY: gradientFill.r }
            PathLine { x: 0; y: gradientFill.r }
            PathArc { x: gradientFill.r; y: 0; radiusX: gradientFill.r; radiusY: gradientFill.r }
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
