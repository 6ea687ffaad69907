import QtQuick

// The colours the shared components read, by role. Each skin maps its own
// tokens onto these roles: StandardSkin for the default and QV skins, ZRSkin
// for ZR. A component takes its skin as `theme`.
QtObject {
    property color page
    // Cards and sheets, and the wells and tiles on them.
    property color surface
    property color raised
    // The hairline around a card.
    property color outline
    property color text
    // Titles and labels that must stand out from the body text.
    property color strongText
    property color secondaryText
    // Links, tints and what is chosen.
    property color accent
    property color success
    // Needs the user's hand, or is running late.
    property color caution
    // Destructive or failed.
    property color danger
    property color warning
    // The primary button: its fill from leading to trailing, and its label.
    property color actionStart
    property color actionMiddle
    property color actionEnd
    property color onAction
    // The inset of a sheet's bar and content from its edges.
    property real sheetPadding: 18
}
