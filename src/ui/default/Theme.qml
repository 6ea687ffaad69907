pragma Singleton
import QtQuick

// Colour tokens of the default skin.
QtObject {
    readonly property color bg: Qt.rgba(11 / 255, 9 / 255, 7 / 255, 1)
    readonly property color card: Qt.rgba(20 / 255, 17 / 255, 14 / 255, 1)
    readonly property color felt: Qt.rgba(28 / 255, 24 / 255, 20 / 255, 1)
    readonly property color accent: Qt.rgba(201 / 255, 164 / 255, 114 / 255, 1)
    readonly property color text: Qt.rgba(240 / 255, 235 / 255, 225 / 255, 1)
    readonly property color dim: Qt.rgba(169 / 255, 157 / 255, 141 / 255, 1)
    readonly property color border: Qt.rgba(201 / 255, 164 / 255, 114 / 255, 0.26)
    readonly property color ok: Qt.rgba(0.10, 0.72, 0.42, 1)
    readonly property color busy: Qt.rgba(0.95, 0.62, 0.11, 1)
    readonly property color bad: Qt.rgba(0.85, 0.28, 0.28, 1)
    readonly property color amber: Qt.rgba(1.0, 0.76, 0.20, 1)
    // The gold gradient's stops, top leading to bottom trailing.
    readonly property color goldLight: Qt.rgba(242 / 255, 216 / 255, 159 / 255, 1)
    readonly property color goldDark: Qt.rgba(139 / 255, 115 / 255, 85 / 255, 1)
}
