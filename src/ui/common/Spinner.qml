import QtQuick
import QtQuick.Controls
import QtQuick.Shapes

// An indeterminate progress ring in the skin's colour, large enough to see
// on the dark pages.
BusyIndicator {
    id: spinner
    property color color: "white"
    property real size: 18
    readonly property real stroke: Math.max(2, size / 8)

    implicitWidth: size
    implicitHeight: size
    padding: 0
    visible: running

    contentItem: Item {
        implicitWidth: spinner.size
        implicitHeight: spinner.size

        Shape {
            id: ring
            anchors.fill: parent
            // Smooth edges on OpenGL; in software the painter smooths them,
            // and a layer there is not drawn at a scale over 1.
            layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
            layer.samples: 4
            ShapePath {
                strokeColor: Qt.rgba(spinner.color.r, spinner.color.g, spinner.color.b, 0.25)
                strokeWidth: spinner.stroke
                fillColor: "transparent"
                PathAngleArc {
                    centerX: ring.width / 2
                    centerY: ring.height / 2
                    radiusX: (ring.width - spinner.stroke) / 2
                    radiusY: radiusX
                    startAngle: 0
                    sweepAngle: 360
                }
            }
            ShapePath {
                strokeColor: spinner.color
                strokeWidth: spinner.stroke
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc {
                    centerX: ring.width / 2
                    centerY: ring.height / 2
                    radiusX: (ring.width - spinner.stroke) / 2
                    radiusY: radiusX
                    startAngle: -90
                    sweepAngle: 100
                }
            }
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 900
                loops: Animation.Infinite
                running: spinner.running && spinner.visible
            }
        }
    }
}
