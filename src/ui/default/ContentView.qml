import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tabloom

// The default home page: header, banners, resume card, games card and the
// problem-report card, under the page's navigation stack. The page's
// starter serves it and every pushed page; its hidden picker sits at the
// bottom.
Rectangle {
    id: view
    objectName: "contentView"
    color: Theme.bg

    PageModel {
        id: homeStarter
        name: "BroadcastStarter"
    }
    PageModel {
        id: home
        name: "HomePage"
        starter: homeStarter
    }

    NavigationStack {
        id: navigation
        anchors.fill: parent
        routes: home.values.path ?? []
        root: lobby
        pageFor: function (route) { return "GamePageView.qml"; }
        pageArguments: function (route) { return { "gameID": route, "home": home, "starter": homeStarter }; }
        onBack: home.act("pop", [])
    }

    BroadcastHiddenPicker {
        anchors.bottom: parent.bottom
        starter: homeStarter
    }

    // Puts a text on the clipboard: Qt Quick has no clipboard of its own.
    TextEdit {
        id: clipboard
        visible: false
        Accessible.ignored: true
        textFormat: TextEdit.PlainText
        function put(value) {
            text = value;
            selectAll();
            copy();
        }
    }

    Component {
        id: lobby
        Flickable {
            objectName: "homeScroll"
            contentHeight: column.implicitHeight + 32
            clip: true
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            ColumnLayout {
                id: column
                x: PageColumn.left(parent.width) + 16
                y: 16
                width: PageColumn.width(parent.width) - 32
                spacing: 14

                HomeHeader {
                    page: home
                    onCopyRequested: clipboard.put(home.values.accountName ?? "")
                }
                StatusBanners { page: home }
                HomeResumeCard {
                    visible: home.values.showResume ?? false
                    page: home
                    starter: homeStarter
                }
                HomeGamesCard { page: home }
                LogReportCard { page: home }
            }
        }
    }
}
