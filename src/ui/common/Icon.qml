import QtQuick
import QtQuick.Layouts

// A symbol by the name the screens use, drawn from the Material icon font.
Text {
    id: icon
    property string name
    property real size: TextStyle.body
    // The text beside it in a row aligned to the top: the symbol sits on
    // the middle of that text's first line, not above it.
    property Text firstLineOf: null
    Layout.topMargin: firstLineOf ? (firstLineOf.contentHeight / Math.max(1, firstLineOf.lineCount) - implicitHeight) / 2 : 0

    readonly property var codePoints: ({
        "arrow.clockwise": 0xe5d5,
        "arrow.triangle.2.circlepath": 0xe627,
        "bolt.fill": 0xea0b,
        "book": 0xe865,
        "checkmark": 0xe5ca,
        "checkmark.circle": 0xe92d,
        "checkmark.circle.fill": 0xe86c,
        "checkmark.shield": 0xe8e8,
        "checkmark.shield.fill": 0xe8e8,
        "chevron.left": 0xe5cb,
        "chevron.right": 0xe5cc,
        "chevron.up.chevron.down": 0xe5d7,
        "circle": 0xe836,
        "circle.dashed": 0xe836,
        "circle.fill": 0xef4a,
        "clock": 0xe8b5,
        "clock.arrow.circlepath": 0xe889,
        "doc.on.doc": 0xe14d,
        "drop.fill": 0xe798,
        "envelope": 0xe0be,
        "exclamationmark.circle": 0xe001,
        "exclamationmark.triangle": 0xf083,
        "exclamationmark.triangle.fill": 0xe002,
        "fish.fill": 0xf1ea,
        "gamecontroller.fill": 0xea28,
        "hexagon": 0xeb39,
        "hexagon.fill": 0xeb39,
        "icloud.slash": 0xe2c1,
        "info.circle": 0xe88f,
        "list.bullet": 0xe241,
        "lock": 0xe897,
        "minus.circle": 0xe15d,
        "person.crop.circle": 0xe853,
        "person.crop.circle.fill": 0xe853,
        "photo": 0xe410,
        "record.circle": 0xe837,
        "server.rack": 0xe875,
        "sparkles": 0xe65f,
        "square.and.arrow.up": 0xe6b8,
        "square.stack.3d.up": 0xe53b,
        "stop.circle": 0xef71,
        "wifi.exclamationmark": 0xe648,
        "xmark.icloud": 0xe2c1,
        "xmark.octagon": 0xe888,
        "xmark.octagon.fill": 0xe5c9
    })

    // Symbols the icon font lacks, drawn with the text font's own glyph.
    readonly property var textGlyphs: ({
        "suit.club.fill": "\u2663"
    })
    readonly property bool drawsTextGlyph: textGlyphs[name] !== undefined

    font.family: drawsTextGlyph ? Qt.application.font.family : "Material Icons"
    font.pixelSize: size
    textFormat: Text.PlainText
    text: drawsTextGlyph ? textGlyphs[name]
                         : codePoints[name] !== undefined ? String.fromCodePoint(codePoints[name]) : ""
    // A glyph of the icon font: the control it sits in carries the name.
    Accessible.ignored: true
}
