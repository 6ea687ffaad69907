import QtQuick

// A navigation stack bound to a route list: the root page while `routes`
// is empty, otherwise the page of the last route, made by `pageFor(route)`
// (a component or a file name). A page is built anew whenever the top
// route changes.
Item {
    id: stack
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
}
