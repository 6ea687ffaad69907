import QtQuick

// A navigation stack bound to a route list: the root page while `routes`
// is empty, otherwise the page of the last route, made by `pageFor(route)`
// (a component or a file name). A page is built anew whenever the top
// route changes. Escape or the desktop's back key on a pushed page asks
// for `back`.
Item {
    id: stack
    signal back()
    property var routes: []
    property Component root
    property var pageFor: function (route) { return null; }
    property var pageArguments: function (route) { return ({}); }
    readonly property string topRoute: routes.length > 0 ? routes[routes.length - 1] : ""

    Loader {
        id: rootLoader
        anchors.fill: parent
        sourceComponent: stack.root
        visible: stack.topRoute === ""
        active: true
    }
    Loader {
        id: pushed
        objectName: "navigationTop"
        anchors.fill: parent
        visible: stack.topRoute !== ""
        onVisibleChanged: load()
        Component.onCompleted: load()

        function load() {
            if (stack.topRoute === "") {
                source = "";
                sourceComponent = null;
                return;
            }
            const page = stack.pageFor(stack.topRoute);
            if (typeof page === "string")
                setSource(page, stack.pageArguments(stack.topRoute));
            else
                sourceComponent = page;
        }
    }
    onTopRouteChanged: pushed.load()

    // A sheet, alert or menu over the page takes Escape first: each is a
    // Popup closing on Escape, and an open one keeps window shortcuts of the
    // items under it from firing. A layer that is not a Popup would let this
    // leave the page under it.
    Shortcut {
        sequences: [StandardKey.Back, "Esc"]
        enabled: stack.topRoute !== ""
        onActivated: stack.back()
    }
}
