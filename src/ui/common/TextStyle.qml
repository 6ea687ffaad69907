pragma Singleton
import QtQuick

// Point sizes of the text styles the screens name, at the default reading size.
QtObject {
    readonly property real largeTitle: 34
    readonly property real title: 28
    readonly property real title2: 22
    readonly property real title3: 20
    readonly property real headline: 17
    readonly property real body: 17
    readonly property real callout: 16
    readonly property real subheadline: 15
    readonly property real footnote: 13
    readonly property real caption: 12
    readonly property real caption2: 11
}
