import QtQuick

// The brand picture in a square of `size`, letter-boxed; the picture
// carries its own rounded corners (0.23 of its edge). Decorative: hidden
// from accessibility.
Image {
    id: mark
    property real size: 40
    width: size
    height: size
    source: "BrandMark.svg"
    sourceSize: Qt.size(size * 2, size * 2)
    fillMode: Image.PreserveAspectFit
    smooth: true
    Accessible.ignored: true
}
