import QtQuick
import Tabloom

// The one window: the not-configured screen of the build, or the screen of
// the role the root chooses, built anew whenever the role changes.
Window {
    id: window
    width: 430
    height: 860
    visible: true
    color: "black"
    title: Qt.application.displayName

    // The views built so far; every other screen is a placeholder naming it.
    readonly property var views: ({
        "ContentView": "ContentView.qml",
        "LoginView": "LoginView.qml",
        "NotConfiguredView": "NotConfiguredView.qml",
        "ZRUnavailableView": "ZRUnavailableView.qml"
    })

    PageModel {
        id: root
        name: "RootPage"
    }

    Loader {
        id: screen
        objectName: "rootScreen"
        anchors.fill: parent
        readonly property string screenName: root.values.screen ?? ""
        onScreenNameChanged: show()
        Component.onCompleted: if (status === Loader.Null) show()

        function show() {
            if (screenName === "")
                return;
            const view = window.views[screenName];
            if (view)
                setSource(view, {});
            else
                setSource("PlaceholderView.qml", { "screen": screenName });
        }
    }
}
