import QtQuick
import QtQuick.Layouts

// A 1-point rule between rows.
Rectangle {
    Layout.fillWidth: true
    implicitHeight: 1
    color: ZRTheme.divider
}
