import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tabloom

// The default skin's page of one game, pushed by the home page: banners,
// platform, table setup, the control card, the window's first-use guide,
// the game's settings, the problem report and the last raw advice, each
// shown as the page model's card list says. The report draft and the
// starter are the home page's.
Rectangle {
    id: view
    objectName: "gamePageView"
    required property string gameID
    required property PageModel home
    required property PageModel starter
    color: Theme.bg

    PageModel {
        id: game
        name: "GamePage"
        starter: view.starter
        arguments: ({ "gameID": view.gameID })
    }
    readonly property var cards: game.values.cards ?? []

    // A card built only while the page shows it.
    component Slot: Loader {
        property string card
        Layout.fillWidth: true
        active: view.cards.indexOf(card) >= 0
        visible: active
    }

    Rectangle {
        id: bar
        objectName: "gameNavigationBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 44
        color: Theme.bg
        z: 1

        Row {
            objectName: "gameBack"
            x: PageColumn.left(bar.width) + 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Accessible.role: Accessible.Button
            Accessible.name: "返回"
            activeFocusOnTab: true
            function accessiblePressAction() { view.home.act("pop") }
            Icon { name: "chevron.left"; size: 24; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: "选择游戏"
                font.pixelSize: TextStyle.body
                color: Theme.accent
            }
            TapHandler { onTapped: view.home.act("pop") }
        }
        Text {
            objectName: "gameTitle"
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: game.values.title ?? ""
            font.pixelSize: TextStyle.headline
            font.bold: true
            color: Theme.text
        }
    }

    Flickable {
        objectName: "gameScroll"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: column
            x: PageColumn.left(parent.width) + 16
            y: 16
            width: PageColumn.width(parent.width) - 32
            spacing: 14

            StatusBanners { page: view.home }
            Slot {
                card: "platform"
                sourceComponent: PlatformCard { gameID: view.gameID }
            }
            Slot {
                card: "tableSetup"
                sourceComponent: TableSetupCard { page: game }
            }
            Slot {
                card: "control"
                sourceComponent: GameControlCard { page: game; starter: view.starter }
            }
            Slot {
                card: "guide"
                sourceComponent: FirstUseGuideCard { page: game }
            }
            Slot {
                card: "adviceModel"
                sourceComponent: AdviceModelCard {}
            }
            Slot {
                card: "pineapple"
                sourceComponent: PineappleSettingsCard {}
            }
            Slot {
                card: "squid"
                sourceComponent: SquidSettingsCard {}
            }
            Slot {
                card: "logReport"
                sourceComponent: LogReportCard { page: view.home }
            }
            Slot {
                card: "rawAdvice"
                sourceComponent: RawAdviceCard { page: game }
            }
        }
    }
}
