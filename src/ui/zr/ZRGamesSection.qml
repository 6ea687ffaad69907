import QtQuick
import QtQuick.Layouts
import Tabloom

// The open games: one full-width row for a single game, a two-column grid
// for more, or the empty state; games lock while the platform may not change.
ColumnLayout {
    id: section
    objectName: "zrGamesSection"
    required property PageModel page
    readonly property var ids: page.values.gameIDs ?? []
    readonly property var locked: page.values.lockedGameIDs ?? []
    readonly property string marked: page.values.markedGameID ?? ""
    readonly property string layout: page.values.gamesLayout ?? "empty"
    spacing: 12

    // The row or tile of a game, for scrolling to it.
    function itemFor(gameID) {
        if (layout === "row")
            return row;
        for (let i = 0; i < tiles.count; ++i) {
            if (tiles.itemAt(i).gameID === gameID)
                return tiles.itemAt(i);
        }
        return null;
    }

    ZRSectionHeader { title: "游戏" }
    Item {
        objectName: "zrNoGames"
        visible: section.layout === "empty"
        Layout.fillWidth: true
        implicitHeight: Math.max(76, empty.implicitHeight + 28)
        Accessible.role: Accessible.StaticText
        Accessible.name: "暂无开放的游戏，开放后会自动显示在这里。"

        Rectangle {
            anchors.fill: parent
            radius: 16
            color: ZRTheme.surface
            border.color: ZRTheme.border
            border.width: 1
        }
        RowLayout {
            id: empty
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 28
            spacing: 14
            Rectangle {
                implicitWidth: 48
                implicitHeight: 48
                radius: 10
                color: ZRTheme.raised
                ZRIcon {
                    anchors.centerIn: parent
                    name: "tray"
                    size: TextStyle.title3
                    color: ZRTheme.textTertiary
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Text {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: LineBreaks.wrapped("暂无开放的游戏")
                    wrapMode: Text.Wrap
                    font: ZRTheme.font.cardTitle
                    color: ZRTheme.text
                }
                Text {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: LineBreaks.wrapped("开放后会自动显示在这里。")
                    wrapMode: Text.Wrap
                    font: ZRTheme.font.aux
                    color: ZRTheme.textSecondary
                }
            }
        }
    }
    Text {
        objectName: "zrGamesHint"
        visible: section.layout !== "empty"
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(section.page.values.gamesHint ?? "")
        wrapMode: Text.Wrap
        font: ZRTheme.font.aux
        color: ZRTheme.textSecondary
    }
    GameRow {
        id: row
        visible: section.layout === "row"
        Layout.fillWidth: true
        tileIndex: 0
    }
    GridLayout {
        objectName: "zrGamesGrid"
        visible: section.layout === "grid"
        Layout.fillWidth: true
        columns: 2
        columnSpacing: 12
        rowSpacing: 12
        Repeater {
            id: tiles
            model: section.layout === "grid" ? section.ids : []
            GameTile {
                required property int index
                tileIndex: index
                Layout.fillWidth: true
                Layout.minimumWidth: 10
                Layout.preferredWidth: 10
                Layout.fillHeight: true
                Layout.alignment: Qt.AlignTop
            }
        }
    }
    RowLayout {
        objectName: "zrLockNote"
        visible: section.page.values.showLockNote ?? false
        Layout.fillWidth: true
        spacing: 6
        ZRIcon {
            Layout.alignment: Qt.AlignTop
            firstLineOf: lockNote
            name: "lock"
            size: ZRTheme.font.aux.pixelSize
            color: ZRTheme.textSecondary
        }
        Text {
            id: lockNote
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: LineBreaks.wrapped(section.page.values.lockNote ?? "")
            wrapMode: Text.Wrap
            font: ZRTheme.font.aux
            color: ZRTheme.textSecondary
        }
    }

    // What a row and a tile share: the button, its lock and its mark.
    component GameButton: Item {
        id: button
        property int tileIndex: 0
        readonly property string gameID: section.ids[tileIndex] ?? ""
        readonly property bool isLocked: section.locked.indexOf(gameID) >= 0
        readonly property bool isMarked: gameID !== "" && gameID === section.marked
        readonly property string glyph: (section.page.values.gameGlyphs ?? [])[tileIndex] ?? ""
        readonly property string title: (section.page.values.gameTitles ?? [])[tileIndex] ?? ""
        readonly property string platforms: (section.page.values.gamePlatforms ?? [])[tileIndex] ?? ""
        objectName: "zrGame_" + gameID
        enabled: !isLocked
        opacity: isLocked ? 0.5 : 1
        Accessible.role: Accessible.Button
        Accessible.name: (section.page.values.gameAccessible ?? [])[tileIndex] ?? ""

        Rectangle {
            anchors.fill: parent
            radius: 16
            color: ZRTheme.surface
            border.color: button.isMarked ? ZRTheme.alpha(ZRTheme.accent, 0.6) : ZRTheme.border
            border.width: button.isMarked ? 1.5 : 1
        }
        activeFocusOnTab: true
        function accessiblePressAction() { if (button.enabled) section.page.act("enter", [button.gameID]) }
        MouseArea {
            anchors.fill: parent
            onClicked: section.page.act("enter", [button.gameID])
        }
    }

    component LastTag: ZRTag {
        text: "上次"
        tone: "info"
        symbol: "clock.arrow.circlepath"
    }

    component GameTexts: ColumnLayout {
        property string title
        property string platforms
        spacing: 3
        Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: LineBreaks.wrapped(parent.title)
            wrapMode: Text.Wrap
            font: ZRTheme.font.cardTitle
            color: ZRTheme.text
        }
        Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: LineBreaks.wrapped(parent.platforms)
            wrapMode: Text.Wrap
            font: ZRTheme.font.aux
            color: ZRTheme.textSecondary
        }
    }

    component GameRow: GameButton {
        id: gameRow
        // A hidden layout measures as empty, so the one-line width is summed
        // from pieces that show in both arrangements, and the tag's own text.
        readonly property real tagWidth: tagMetrics.advanceWidth + TextStyle.caption2 + 5 + 20
        readonly property bool stacked: width - 28 < 48 + 14 + texts.implicitWidth + 14 + 8 + 14 + tagWidth + 14
                                                     + trailing.implicitWidth
        implicitHeight: Math.max(76, rowContent.implicitHeight + 28)

        TextMetrics {
            id: tagMetrics
            font.pixelSize: ZRTheme.font.aux.pixelSize
            font.weight: Font.Medium
            text: "上次"
        }
        RowLayout {
            id: rowContent
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 28
            spacing: 14
            ZRGameIcon { glyph: gameRow.glyph; size: 48 }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                GameTexts {
                    id: texts
                    Layout.fillWidth: true
                    title: gameRow.title
                    platforms: gameRow.platforms
                }
                LastTag { visible: gameRow.isMarked && gameRow.stacked }
            }
            LastTag { visible: gameRow.isMarked && !gameRow.stacked }
            Trailing {
                id: trailing
                locked: gameRow.isLocked
            }
        }
    }

    component Trailing: ZRIcon {
        property bool locked: false
        name: locked ? "lock" : "chevron.right"
        size: ZRTheme.font.aux.pixelSize
        font.weight: Font.DemiBold
        color: ZRTheme.textTertiary
    }

    component GameTile: GameButton {
        id: tile
        // Where the tag no longer fits beside the glyph it goes under the texts.
        readonly property bool tagBelow: tileColumn.width < 40 + 4 + topTag.implicitWidth + (tile.isLocked ? lockIcon.implicitWidth + 5 : 0)
        implicitHeight: tileColumn.implicitHeight + 28

        ColumnLayout {
            id: tileColumn
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 10
            RowLayout {
                Layout.fillWidth: true
                ZRGameIcon { glyph: tile.glyph; size: 40; Layout.alignment: Qt.AlignTop }
                Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
                LastTag {
                    id: topTag
                    visible: tile.isMarked && !tile.tagBelow
                    Layout.alignment: Qt.AlignTop
                }
                ZRIcon {
                    id: lockIcon
                    visible: tile.isLocked
                    Layout.alignment: Qt.AlignTop
                    name: "lock"
                    color: ZRTheme.textTertiary
                }
            }
            Text {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: LineBreaks.wrapped(tile.title)
                wrapMode: Text.Wrap
                font: ZRTheme.font.cardTitle
                color: ZRTheme.text
            }
            Text {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: LineBreaks.wrapped(tile.platforms)
                wrapMode: Text.Wrap
                font: ZRTheme.font.micro
                color: ZRTheme.textSecondary
            }
            LastTag {
                visible: tile.isMarked && tile.tagBelow
                maximumWidth: tileColumn.width
            }
        }
    }
}
