import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tabloom

// The ZR home: the lobby under a navigation stack bound to the home page's
// route list. The screen's starter serves the lobby and every pushed page;
// its hidden picker sits once over the whole stack. Every pushed page comes
// in a ZRPushedPage, which gives it the bar and the back control.
Item {
    id: view
    objectName: "zrContentView"

    PageModel {
        id: homeStarter
        name: "BroadcastStarter"
    }
    PageModel {
        id: home
        name: "ZRHomePage"
        starter: homeStarter
    }

    // A pushed page's file, or "" while its view is not in the module yet.
    property var viewFiles: ({})
    function viewFile(name) {
        if (viewFiles[name] === undefined) {
            const component = Qt.createComponent(name + ".qml", Component.PreferSynchronous);
            viewFiles[name] = component.status === Component.Ready ? name + ".qml" : "";
        }
        return viewFiles[name];
    }

    // Each route comes as "<view>|<key>".
    NavigationStack {
        id: navigation
        anchors.fill: parent
        routes: home.values.routes ?? []
        root: lobby
        pageFor: function (route) { return "ZRPushedPage.qml"; }
        pageArguments: function (route) {
            return { "navigation": home, "starter": homeStarter, "route": route,
                     "file": view.viewFile(view.viewName(route)) };
        }
        onBack: home.act("pop", [])
    }

    function viewName(route) { return route.substring(0, route.indexOf("|")); }

    BroadcastHiddenPicker {
        anchors.bottom: parent.bottom
        starter: homeStarter
    }

    Component {
        id: lobby
        Item {
            ZRPageBackground {
                anchors.fill: parent
                glow: "home"
            }
            Flickable {
                id: scroll
                objectName: "zrLobbyScroll"
                anchors.fill: parent
                contentHeight: column.implicitHeight + 8 + 24
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                ColumnLayout {
                    id: column
                    x: PageColumn.left(scroll.width) + 20
                    y: 8
                    width: PageColumn.width(scroll.width) - 40
                    spacing: 20

                    ZRLobbyHeader { page: home }
                    ZRBanner {
                        objectName: "zrExpiryBanner"
                        visible: home.values.expiringSoon ?? false
                        Layout.fillWidth: true
                        tone: home.values.expiryTone ?? "warning"
                        symbol: "clock"
                        title: home.values.expiryNotice ?? ""
                        detail: ""
                        ZRSecondaryButton {
                            Layout.topMargin: 4
                            text: "重新登录"
                            tone: home.values.expiryTone ?? "warning"
                            minimumHeight: 36
                            onClicked: home.act("relogin", [])
                        }
                    }
                    ZRStatusBanners {}
                    ZRResumeCard {
                        visible: (home.values.hero ?? "") === "resume"
                        Layout.fillWidth: true
                        page: home
                        starter: homeStarter
                    }
                    ZRFirstUseCard {
                        visible: (home.values.hero ?? "") === "firstUse"
                        Layout.fillWidth: true
                        page: home
                    }
                    ZRGamesSection {
                        id: games
                        Layout.fillWidth: true
                        page: home
                    }
                    ZRMoreSection {
                        id: more
                        Layout.fillWidth: true
                        page: home
                    }
                }

                // Centres the lobby item a scroll target names: "more" or a game id.
                function scrollTo(target) {
                    const item = target === "more" ? more : games.itemFor(target);
                    if (!item)
                        return;
                    const y = item.mapToItem(column, 0, 0).y + 8 + item.height / 2 - height / 2;
                    contentY = Math.max(0, Math.min(y, contentHeight - height));
                }
                readonly property int scrollRequests: home.values.scrollRequests ?? 0
                onScrollRequestsChanged: scrollTo(home.values.scrollTarget ?? "")
            }
            // Each time the lobby shows again, the first time included.
            Component.onCompleted: home.act("lobbyAppeared", [])
            onVisibleChanged: if (visible) home.act("lobbyAppeared", [])
        }
    }
}
