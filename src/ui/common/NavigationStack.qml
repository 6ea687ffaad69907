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
    readonly property string top: routes.length > 0 ? routes[routes.length - 1] : ""

    Loader {
        id: rootLoader
        anchors.fill: parent
        sourceComponent: stack.root
        visible: stack.top === ""
        active: true
    }
    Loader {
        id: pushed
        objectName: "navigationTop"
        anchors.fill: parent
        visible: stack.top !== ""
        onVisibleChanged: load()
        Component.onCompleted: load()

        function load() {
            if (stack.top === "") {
                source = "";
                sourceComponent = null;
                return;
            }
            const page = stack.pageFor(stack.top);
            if (typeof page === "string")
                setSource(page, stack.pageArguments(stack.top));
            else
                sourceComponent = page;
        }
    }
    onTopChanged: pushed.load()
}
