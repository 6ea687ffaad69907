pragma Singleton
import QtQuick

// A page's content keeps to a column as wide as a large phone, centred in a
// wider window; backgrounds and bars still fill the window.
QtObject {
    readonly property real maximum: 480
    // The column's width and left edge in a space `available` wide.
    function width(available) { return Math.min(available, maximum); }
    function left(available) { return Math.max(0, (available - maximum) / 2); }
}
