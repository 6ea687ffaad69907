pragma Singleton
import QtQuick

// Every colour, gradient and font size of the ZR skin.
QtObject {
    readonly property color bg: Qt.rgba(9 / 255, 23 / 255, 47 / 255, 1)
    readonly property color surface: Qt.rgba(16 / 255, 33 / 255, 63 / 255, 1)
    readonly property color raised: Qt.rgba(24 / 255, 46 / 255, 82 / 255, 1)
    readonly property color border: Qt.rgba(48 / 255, 70 / 255, 101 / 255, 1)
    readonly property color divider: Qt.rgba(30 / 255, 51 / 255, 88 / 255, 1)
    readonly property color disabled: Qt.rgba(11 / 255, 24 / 255, 48 / 255, 1)
    readonly property color primary: Qt.rgba(50 / 255, 101 / 255, 245 / 255, 1)
    readonly property color primaryEnd: Qt.rgba(47 / 255, 127 / 255, 232 / 255, 1)
    readonly property color primaryPressed: Qt.rgba(37 / 255, 80 / 255, 201 / 255, 1)
    readonly property color primaryBusy: Qt.rgba(36 / 255, 70 / 255, 127 / 255, 1)
    readonly property color accent: Qt.rgba(91 / 255, 216 / 255, 246 / 255, 1)
    readonly property color link: Qt.rgba(127 / 255, 162 / 255, 255 / 255, 1)
    readonly property color text: Qt.rgba(246 / 255, 250 / 255, 255 / 255, 1)
    readonly property color textSecondary: Qt.rgba(185 / 255, 201 / 255, 226 / 255, 1)
    readonly property color textTertiary: Qt.rgba(143 / 255, 163 / 255, 194 / 255, 1)
    readonly property color success: Qt.rgba(69 / 255, 214 / 255, 154 / 255, 1)
    readonly property color warning: Qt.rgba(255 / 255, 197 / 255, 107 / 255, 1)
    readonly property color error: Qt.rgba(255 / 255, 123 / 255, 138 / 255, 1)
    readonly property color ink: Qt.rgba(11 / 255, 24 / 255, 48 / 255, 1)

    // Gradients as stops [position, colour] and a direction: "diagonal" runs
    // from the top-leading to the bottom-trailing corner.
    readonly property var brandGradient: ({ "direction": "diagonal", "stops": [[0, accent], [1, primary]] })
    readonly property var primaryGradient: ({ "direction": "horizontal", "stops": [[0, primary], [1, primaryEnd]] })
    readonly property var heroGradient: ({ "direction": "diagonal",
                                           "stops": [[0, Qt.rgba(24 / 255, 58 / 255, 122 / 255, 1)], [0.7, surface]] })
    readonly property var balanceGradient: ({ "direction": "diagonal",
                                              "stops": [[0, Qt.rgba(22 / 255, 51 / 255, 105 / 255, 1)], [0.75, surface]] })

    function alpha(c, opacity) {
        return Qt.rgba(c.r, c.g, c.b, opacity)
    }

    // A colour token by name, as the page models name them; "white" is the platform's.
    function color(name) {
        const tokens = { "bg": bg, "surface": surface, "raised": raised, "border": border, "divider": divider,
                         "disabled": disabled, "primary": primary, "primaryEnd": primaryEnd,
                         "primaryPressed": primaryPressed, "primaryBusy": primaryBusy, "accent": accent,
                         "link": link, "text": text, "textSecondary": textSecondary, "textTertiary": textTertiary,
                         "success": success, "warning": warning, "error": error, "ink": ink, "white": "white" }
        return tokens[name] ?? "transparent"
    }

    readonly property QtObject font: QtObject {
        readonly property font pageTitle: Qt.font({ pixelSize: TextStyle.title, weight: Font.Bold })
        readonly property font section: Qt.font({ pixelSize: TextStyle.title3, weight: Font.DemiBold })
        readonly property font cardTitle: Qt.font({ pixelSize: TextStyle.headline, weight: Font.DemiBold })
        readonly property font body: Qt.font({ pixelSize: TextStyle.callout })
        readonly property font bodySmall: Qt.font({ pixelSize: TextStyle.subheadline })
        readonly property font aux: Qt.font({ pixelSize: TextStyle.footnote })
        readonly property font micro: Qt.font({ pixelSize: TextStyle.caption })
        readonly property font button: Qt.font({ pixelSize: TextStyle.headline, weight: Font.DemiBold })
    }
}
