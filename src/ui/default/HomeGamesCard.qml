import QtQuick
import QtQuick.Layouts
import Tabloom

// The open games as tiles in up to two columns; the current platform's
// game is marked, the others lock while the platform may not change.
CardBox {
    id: card
    objectName: "homeGamesCard"
    required property var page
    readonly property var ids: page.values.gameIDs ?? []
    readonly property var locked: page.values.lockedGameIDs ?? []
    readonly property string current: page.values.currentGameID ?? ""

    RowLayout {
        spacing: 6
        Icon { name: "gamecontroller.fill"; size: TextStyle.subheadline; color: Theme.accent }
        Text {
            textFormat: Text.PlainText
            text: "选择游戏"
            font.pixelSize: TextStyle.subheadline
            font.bold: true
            color: Theme.accent
        }
    }
    Text {
        objectName: "homeGamesNote"
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(card.page.values.gamesNote ?? "")
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.caption
        color: Theme.dim
    }
    GridLayout {
        objectName: "homeGamesGrid"
        visible: card.ids.length > 0
        Layout.fillWidth: true
        columns: card.page.values.gameColumns ?? 1
        columnSpacing: 10
        rowSpacing: 10

        Repeater {
            model: card.ids
            Rectangle {
                id: tile
                required property int index
                required property string modelData
                readonly property bool isCurrent: modelData === card.current
                readonly property bool isLocked: card.locked.indexOf(modelData) >= 0
                objectName: "gameTile_" + modelData
                Layout.fillWidth: true
                Layout.minimumWidth: 10
                Layout.preferredWidth: 10
                Layout.alignment: Qt.AlignTop
                implicitHeight: tileColumn.implicitHeight + 24
                radius: 12
                opacity: isLocked ? 0.45 : 1.0
                color: Qt.rgba(1, 1, 1, isCurrent ? 0.07 : 0.03)
                border.width: 1
                border.color: isCurrent ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.65) : Qt.rgba(1, 1, 1, 0.08)
                Accessible.role: Accessible.Button
                Accessible.name: card.page.values.gameAccessible[index] ?? ""
                activeFocusOnTab: true
                function accessiblePressAction() { if (!tile.isLocked) card.page.act("enter", [tile.modelData]) }
                TapHandler {
                    enabled: !tile.isLocked
                    onTapped: card.page.act("enter", [tile.modelData])
                }

                ColumnLayout {
                    id: tileColumn
                    x: 12
                    y: 12
                    width: tile.width - 24
                    spacing: 6
                    RowLayout {
                        Item {
                            implicitWidth: 30
                            implicitHeight: 30
                            Icon {
                                anchors.centerIn: parent
                                name: "hexagon.fill"
                                size: 30
                                color: tile.isCurrent ? Theme.accent : Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.7)
                                opacity: tile.isCurrent ? 1 : 0.35
                            }
                            Text {
                                anchors.centerIn: parent
                                textFormat: Text.PlainText
                                text: card.page.values.gameMarks[tile.index] ?? ""
                                font.pixelSize: 12
                                font.bold: true
                                color: tile.isCurrent ? Theme.bg : Theme.accent
                            }
                        }
                        Item { Layout.fillWidth: true }
                        Chip {
                            visible: tile.isCurrent
                            text: "上次"
                            bold: true
                            foreground: Theme.bg
                            fill: Theme.accent
                            horizontalPadding: 10
                            verticalPadding: 4
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: card.page.values.gameTitles[tile.index] ?? ""
                        font.pixelSize: TextStyle.headline
                        font.bold: true
                        color: "white"
                    }
                    Text {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: card.page.values.gamePlatforms[tile.index] ?? ""
                        font.pixelSize: TextStyle.caption2
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: TextStyle.caption2 * 0.8
                        elide: Text.ElideRight
                        color: Theme.dim
                    }
                }
            }
        }
    }
    Text {
        objectName: "homeLockNote"
        visible: card.page.values.showLockNote ?? false
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(card.page.values.lockNote ?? "")
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.caption2
        color: Theme.dim
    }
}
