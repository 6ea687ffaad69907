import QtQuick

// A section heading over the full width.
Text {
    property string title
    width: parent ? parent.width : implicitWidth
    textFormat: Text.PlainText
    text: title
    font: ZRTheme.font.section
    color: ZRTheme.text
    Accessible.role: Accessible.Heading
}
