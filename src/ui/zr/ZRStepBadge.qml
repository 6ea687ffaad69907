import QtQuick

// A numbered step circle; a check mark once done.
Item {
    id: badge
    property int number: 1
    property bool done: false
    width: 24
    height: 24
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: badge.done ? ZRTheme.alpha(ZRTheme.success, 0.18) : ZRTheme.raised
        border.color: badge.done ? ZRTheme.success : ZRTheme.border
        border.width: 1
    }
    ZRIcon {
        anchors.centerIn: parent
        visible: badge.done
        name: "checkmark"
        size: TextStyle.caption
        font.bold: true
        color: ZRTheme.success
    }
    Text {
        anchors.centerIn: parent
        visible: !badge.done
        textFormat: Text.PlainText
        text: String(badge.number)
        font.pixelSize: TextStyle.caption
        font.bold: true
        color: ZRTheme.text
    }
}
