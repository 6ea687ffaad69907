import QtQuick
import Tabloom

// What the main window shows: the not-configured screen of the build, or
// the screen of the role the root chooses, built anew whenever the role changes.
Rectangle {
    id: window
    anchors.fill: parent
    color: "black"

    // The screen of each root role; an unknown name shows a placeholder naming it.
    readonly property var views: ({
        "ContentView": "ContentView.qml",
        "LoginView": "LoginView.qml",
        "NotConfiguredView": "NotConfiguredView.qml",
        "QVHomeView": "QVHomeView.qml",
        "QVLoginView": "QVLoginView.qml",
        "ZRContentView": "ZRContentView.qml",
        "ZRLoginView": "ZRLoginView.qml",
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
        Component.onCompleted: {
            if (status === Loader.Null)
                show();
            root.act("appeared", []);
        }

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

    // Where the keyboard is, in the skin's colour.
    FocusRing {
        tint: screen.screenName.startsWith("ZR") ? ZRTheme.accent
                                                 : screen.screenName.startsWith("QV") ? QVStyle.plum : Theme.accent
    }

    // The overlay's source view: in the window, neither visible nor touchable.
    Loader {
        objectName: "pipSourceHost"
        active: root.values.hasPipSource ?? false
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        opacity: 0.01
        enabled: false
        sourceComponent: PipSource {
            objectName: "pipSource"
            Component.onCompleted: root.act("pipSourceAppeared", [])
        }
    }
}
