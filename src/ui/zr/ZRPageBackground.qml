import QtQuick
import QtQuick.Shapes

// The page fill with an optional soft glow centred on the top edge.
Rectangle {
    id: background
    // "none", "home" or "login"
    property string glow: "none"
    color: ZRTheme.bg
    clip: true

    readonly property real glowWidth: width * (glow === "login" ? 2.4 : 2.2)
    readonly property real glowHeight: height * (glow === "login" ? 1.1 : 0.6)

    Shape {
        visible: background.glow !== "none"
        x: background.width / 2 - background.glowWidth / 2
        y: -background.glowWidth / 2
        width: background.glowWidth
        height: background.glowWidth
        ShapePath {
            strokeWidth: -1
            fillGradient: RadialGradient {
                centerX: background.glowWidth / 2
                centerY: background.glowWidth / 2
                centerRadius: background.glowWidth / 2
                focalX: centerX
                focalY: centerY
                GradientStop {
                    position: 0
                    color: background.glow === "login" ? Qt.rgba(23 / 255, 51 / 255, 107 / 255, 1)
                                                       : Qt.rgba(20 / 255, 44 / 255, 92 / 255, 1)
                }
                GradientStop {
                    position: background.glow === "login" ? 0.62 : 1
                    color: background.glow === "login" ? ZRTheme.bg : Qt.rgba(9 / 255, 23 / 255, 47 / 255, 0)
                }
            }
            startX: 0; startY: 0
            PathLine { x: background.glowWidth; y: 0 }
            PathLine { x: background.glowWidth; y: background.glowWidth }
            PathLine { x: 0; y: background.glowWidth }
            PathLine { x: 0; y: 0 }
        }
        // A circle of the glow's width, squeezed to the glow's height.
        transform: Scale {
            origin.y: background.glowWidth / 2
            yScale: background.glowHeight / background.glowWidth
        }
    }
}
