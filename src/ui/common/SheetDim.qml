import QtQuick

// What a sheet or alert lays over the page behind it.
Rectangle {
    color: Qt.rgba(0, 0, 0, 0.5)
}
