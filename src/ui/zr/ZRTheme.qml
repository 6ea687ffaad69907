pragma Singleton
import QtQuick

// Colour tokens of the ZR skin that the screens built so far use.
QtObject {
    readonly property color bg: "#09172f"
    readonly property color warning: "#ffc56b"
    readonly property color text: "#f6faff"
    readonly property color textSecondary: "#b9c9e2"
    readonly property color textTertiary: "#8fa3c2"
}
