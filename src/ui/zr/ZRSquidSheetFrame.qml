import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The frame of the Squid sheets: the bar over a scrolling column of content
// on the page colour.
Rectangle {
    id: frame
    property alias title: bar.title
    property alias canSave: bar.canSave
    default property alias content: column.data
    signal cancel()
    signal save()

    color: ZRTheme.bg
    implicitWidth: 390
    implicitHeight: bar.implicitHeight + 20 + column.implicitHeight + 24

    ZRSheetBar {
        id: bar
        x: 20
        y: 12
        width: frame.width - 40
        onCancel: frame.cancel()
        onSave: frame.save()
    }
    Flickable {
        id: scroller
        anchors.top: bar.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: frame.width
        contentHeight: column.implicitHeight + 24
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        ColumnLayout {
            id: column
            x: 20
            width: scroller.width - 40
            spacing: 12
        }
    }
}
