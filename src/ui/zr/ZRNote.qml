import QtQuick
import Tabloom
import QtQuick.Layouts

// A one-line hint in a tone's colour; its icon is its own, not the tone's.
RowLayout {
    id: note
    property string text
    property string tone: "neutral"
    readonly property color toneColor: ZRTone.color(tone)
    Layout.fillWidth: true
    spacing: 6

    ZRIcon {
        Layout.alignment: Qt.AlignTop
        firstLineOf: noteText
        name: note.tone === "neutral" ? "info.circle" : note.tone === "success" ? "checkmark.circle" : "exclamationmark.circle"
        size: ZRTheme.font.aux.pixelSize
        color: note.toneColor
    }
    Text {
        id: noteText
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(note.text)
        wrapMode: Text.Wrap
        font: ZRTheme.font.aux
        color: note.toneColor
    }
}
