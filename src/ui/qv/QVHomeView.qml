import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tabloom

// The QV home page: hero, the HH row while "hh" is open, the guide button,
// the account sheet, and the session page pushed over it. The page's starter
// serves the session page's record button and picker.
Rectangle {
    id: view
    objectName: "qvHomeView"
    color: QVStyle.paper

    PageModel {
        id: homeStarter
        name: "BroadcastStarter"
    }
    PageModel {
        id: home
        name: "QVHomePage"
    }
    readonly property bool hhOpen: home.values.hhOpen ?? false

    NavigationStack {
        anchors.fill: parent
        routes: (home.values.session ?? false) ? ["session"] : []
        root: lobby
        pageFor: function (route) { return sessionPage; }
        onBack: home.act("pop")
    }

    Component {
        id: sessionPage
        QVSessionView {
            starter: homeStarter
            onBack: home.act("pop")
        }
    }

    Component {
        id: lobby
        ColumnLayout {
            spacing: 0
            QVNavigationBar {
                title: "Lumaro"
                trailingSymbol: "person.crop.circle"
                trailingName: "我的账号"
                onTrailingTapped: home.act("openAccount")
            }
            Flickable {
                objectName: "qvHomeScroll"
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentHeight: column.implicitHeight + 32
                clip: true
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                ColumnLayout {
                    id: column
                    x: PageColumn.left(view.width) + 16
                    y: 16
                    width: PageColumn.width(view.width) - 32
                    spacing: 18

                    QVHero {
                        title: "大菠萝"
                        hasAction: view.hhOpen
                        onEntered: home.act("enter")
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: "游戏平台"
                        font.pixelSize: TextStyle.headline
                        font.bold: true
                        color: QVStyle.ink
                    }
                    QVPlatformRow {
                        visible: view.hhOpen
                        onTapped: home.act("enter")
                    }
                    Text {
                        objectName: "qvPlatformClosed"
                        visible: !view.hhOpen
                        textFormat: Text.PlainText
                        text: "平台暂未开放"
                        font.pixelSize: TextStyle.body
                        color: QVStyle.secondary
                    }
                    QVButton {
                        objectName: "qvGuideButton"
                        prominent: false
                        symbol: "book"
                        text: "首次使用指南"
                        onClicked: home.act("openGuide")
                    }
                }
            }
        }
    }

    QVAccountSheet {
        page: home
    }

    QVAlert {
        objectName: "qvGuideAlert"
        visible: home.values.guide ?? false
        title: "首次使用指南"
        message: "进入 HHPoker 会话，开启画中画并开始系统广播，再切到游戏查看顶部的摆牌建议。"
        buttonText: "知道了"
        onClosed: home.act("closeGuide")
    }
}
