import QtQuick
import QtQuick.Layouts
import Tabloom

// The inline navigation bar of the QV pages: a back arrow when `canGoBack`,
// the title in the middle and an optional trailing symbol button. The bar
// fills the window; what it holds keeps to the page's column.
Rectangle {
    id: bar
    property string title
    property bool canGoBack: false
    property string trailingSymbol
    property string trailingName
    signal back()
    signal trailingTapped()

    Layout.fillWidth: true
    implicitHeight: 44
    color: QVStyle.paper
    readonly property real columnLeft: PageColumn.left(width)
    readonly property real columnRight: columnLeft + PageColumn.width(width)

    Text {
        id: titleText
        objectName: "qvNavigationTitle"
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: bar.title
        font.pixelSize: TextStyle.headline
        font.bold: true
        color: QVStyle.ink
    }
    // The back control: the chevron centred on its label, the label on the title's baseline.
    Icon {
        id: chevron
        objectName: "qvNavigationChevron"
        visible: bar.canGoBack
        x: bar.columnLeft + 2
        anchors.verticalCenter: backLabel.verticalCenter
        name: "chevron.left"
        size: 28
        color: QVStyle.plum
        Accessible.ignored: true
    }
    Text {
        id: backLabel
        objectName: "qvNavigationBackLabel"
        visible: bar.canGoBack
        anchors.left: chevron.right
        anchors.leftMargin: -4
        anchors.baseline: titleText.baseline
        textFormat: Text.PlainText
        text: "Lumaro"
        font.pixelSize: TextStyle.body
        color: QVStyle.plum
    }
    Item {
        objectName: "qvNavigationBack"
        visible: bar.canGoBack
        x: chevron.x
        width: backLabel.x + backLabel.width - chevron.x
        height: bar.height
        Accessible.role: Accessible.Button
        Accessible.name: "返回"
        activeFocusOnTab: true
        function accessiblePressAction() { bar.back() }
        TapHandler { onTapped: bar.back() }
    }
    Icon {
        objectName: "qvNavigationTrailing"
        visible: bar.trailingSymbol !== ""
        x: bar.columnRight - 16 - width
        anchors.verticalCenter: parent.verticalCenter
        name: bar.trailingSymbol
        size: 26
        color: QVStyle.plum
        Accessible.role: Accessible.Button
        Accessible.name: bar.trailingName
        Accessible.ignored: false
        activeFocusOnTab: true
        function accessiblePressAction() { bar.trailingTapped() }
        TapHandler { onTapped: bar.trailingTapped() }
    }
}
