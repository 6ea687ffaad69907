import QtQuick
import Qt5Compat.GraphicalEffects

// The brand picture in a square of `size`, letter-boxed, with corners of
// 0.23 of its edge. Decorative: hidden from accessibility.
Item {
    id: mark
    property real size: 40
    property url source: "BrandMark.svg"
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Image {
        id: picture
        anchors.fill: parent
        source: mark.source
        sourceSize: Qt.size(mark.size * 2, mark.size * 2)
        fillMode: Image.PreserveAspectFit
        smooth: true
        visible: false
    }
    Rectangle {
        id: shape
        anchors.fill: parent
        radius: mark.size * 0.23
        visible: false
    }
    OpacityMask {
        anchors.fill: parent
        source: picture
        maskSource: shape
    }
}
