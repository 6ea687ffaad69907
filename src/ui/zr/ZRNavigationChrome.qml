import QtQuick
import QtQuick.Layouts
import Tabloom

// The bar over every pushed ZR page: opaque in the page colour with light
// content whatever the desktop's scheme, the page's own title and the back
// control. Place it at the top of the page and pop the route on back().
// The bar fills the window; what it holds keeps to the page's column.
Rectangle {
    id: bar
    objectName: "zrNavigationChrome"
    property string title
    signal back()

    implicitHeight: 44
    color: ZRTheme.bg

    Item {
        id: backControl
        objectName: "zrNavigationBack"
        x: PageColumn.left(bar.width)
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 44
        Accessible.role: Accessible.Button
        Accessible.name: "返回"

        ZRIcon {
            anchors.centerIn: parent
            name: "chevron.left"
            size: 26
            color: ZRTheme.link
        }
        activeFocusOnTab: true
        function accessiblePressAction() { bar.back() }
        MouseArea {
            anchors.fill: parent
            onClicked: bar.back()
        }
    }
    Text {
        objectName: "zrNavigationTitle"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, PageColumn.width(parent.width) - 2 * (backControl.width + 8))
        elide: Text.ElideRight
        textFormat: Text.PlainText
        text: bar.title
        font: Qt.font({ pixelSize: TextStyle.headline, weight: Font.DemiBold })
        color: ZRTheme.text
        Accessible.role: Accessible.Heading
    }
}
