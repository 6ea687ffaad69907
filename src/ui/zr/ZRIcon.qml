import QtQuick

// Icon with the few symbols only the ZR screens name.
Icon {
    readonly property var zrCodePoints: ({
        "bolt": 0xea0b,
        "calendar": 0xe935,
        "calendar": 0xe935,
        "checkmark": 0xe5ca,
        "chevron.left": 0xe5cb,
        "circle": 0xe836,
        "clock": 0xe8b5,
        "drop": 0xe798,
        "icloud": 0xe2bd,
        "link": 0xe157,
        "lock": 0xe897,
        "pip": 0xe8aa,
        "plus": 0xe145,
        "sparkles": 0xe65f,
        "tray": 0xe156,
        "tray": 0xe156,
        "xmark": 0xe5cd
    })
    readonly property var zrCode: zrCodePoints[name] ?? codePoints[name]
    text: drawsTextGlyph ? textGlyphs[name] : zrCode !== undefined ? String.fromCodePoint(zrCode) : ""
    Accessible.ignored: true
}
