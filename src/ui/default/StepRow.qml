import QtQuick
import QtQuick.Layouts
import Tabloom

// One numbered step of the game page's cards: badge, title over detail,
// and a trailing control at the right edge.
RowLayout {
    id: step
    property int number: 1
    property string title
    property string detail
    property color badgeText: "white"
    property color badgeFill: Qt.rgba(Theme.dim.r, Theme.dim.g, Theme.dim.b, 0.35)
    default property alias trailing: trailingSlot.data
    // Where the step's texts begin: a line under the step lines up there.
    readonly property real textIndent: badge.Layout.preferredWidth + spacing

    Layout.fillWidth: true
    spacing: 12

    Rectangle {
        id: badge
        Layout.preferredWidth: 20
        Layout.preferredHeight: 20
        radius: 10
        color: step.badgeFill
        Text {
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: String(step.number)
            font.pixelSize: TextStyle.caption
            font.bold: true
            color: step.badgeText
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 1
        Text {
            objectName: "stepTitle" + step.number
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: LineBreaks.wrapped(step.title)
            wrapMode: Text.Wrap
            font.pixelSize: TextStyle.subheadline
            color: "white"
        }
        Text {
            objectName: "stepDetail" + step.number
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: LineBreaks.wrapped(step.detail)
            wrapMode: Text.Wrap
            font.pixelSize: TextStyle.caption2
            color: Theme.dim
        }
    }
    Item {
        id: trailingSlot
        visible: children.length > 0
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }
}
