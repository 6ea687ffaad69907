import QtQuick

// "First layout that fits": shows the first of its children whose implicit
// width fits the offered width, else the last one. Each child is one
// candidate layout of the same content, widest first.
Item {
    id: fit
    readonly property int chosen: {
        const n = children.length;
        for (let i = 0; i < n; ++i) {
            if (children[i].implicitWidth <= width)
                return i;
        }
        return n - 1;
    }
    implicitWidth: children.length > 0 ? children[chosen].implicitWidth : 0
    implicitHeight: children.length > 0 ? children[chosen].implicitHeight : 0

    onChosenChanged: show()
    Component.onCompleted: show()
    function show() {
        for (let i = 0; i < children.length; ++i) {
            children[i].visible = i === chosen;
            children[i].width = Qt.binding(() => fit.width);
        }
    }
}
