import QtQuick
import Tabloom

// One page pushed on the ZR home's stack: the bar with the page's title and
// the back control over the view its route names, or the placeholder naming
// a view the module does not hold yet. A page's pushRoute(route) pushes on
// the same stack.
Item {
    id: pushed
    required property PageModel navigation
    required property PageModel starter
    // "<view>|<key>"
    required property string route
    required property string file
    readonly property string viewName: route.substring(0, route.indexOf("|"))
    readonly property string key: route.substring(route.indexOf("|") + 1)

    ZRNavigationChrome {
        id: chrome
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        z: 1
        title: content.item && content.item.navigationTitle !== undefined ? content.item.navigationTitle : ""
        onBack: pushed.navigation.act("pop", [])
    }
    Loader {
        id: content
        objectName: "zrPushedContent"
        anchors.top: chrome.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        Component.onCompleted: {
            if (pushed.file === "") {
                setSource("PlaceholderView.qml", { "screen": pushed.viewName });
            } else if (pushed.key.startsWith("game:")) {
                setSource(pushed.file, { "starter": pushed.starter, "gameID": pushed.key.substring(5),
                                         "scrollTarget": pushed.navigation.values.scrollTarget ?? "" });
            } else if (pushed.key === "feedback") {
                setSource(pushed.file, { "navigation": pushed.navigation });
            } else {
                setSource(pushed.file, {});
            }
        }
    }
    Connections {
        target: content.item
        ignoreUnknownSignals: true
        function onPushRoute(route) { pushed.navigation.act("push", [route]); }
    }
}
