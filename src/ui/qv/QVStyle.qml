pragma Singleton
import QtQuick

// Colour tokens of the QV skin, and the serif face its titles use.
QtObject {
    readonly property color plum: Qt.rgba(0.32, 0.18, 0.40, 1)
    readonly property color paper: Qt.rgba(0.984, 0.976, 0.961, 1)
    readonly property color gold: Qt.rgba(1.0, 0.83, 0.46, 1)
    // The platform's secondary label colour on a light page.
    readonly property color secondary: Qt.rgba(60 / 255, 60 / 255, 67 / 255, 0.6)
    readonly property color ink: "black"
    readonly property color bad: Qt.rgba(1.0, 0.23, 0.19, 1)
    readonly property color orange: Qt.rgba(1.0, 0.58, 0.0, 1)
    readonly property string serif: "Noto Serif CJK SC"
}
