import QtQuick
import QtQuick.Layouts
import Tabloom

// The one platform the QV skin serves, as a white row that leads into the
// session page.
Rectangle {
    id: row
    objectName: "qvHHRow"
    signal tapped()

    Layout.fillWidth: true
    implicitHeight: content.implicitHeight + 28
    radius: 14
    color: "white"
    opacity: tap.pressed ? 0.7 : 1
    Accessible.role: Accessible.Button
    Accessible.name: "HHPoker HH 菠萝"

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10
        Rectangle {
            implicitWidth: badge.implicitWidth + 20
            implicitHeight: badge.implicitHeight + 20
            radius: 12
            color: Qt.rgba(QVStyle.plum.r, QVStyle.plum.g, QVStyle.plum.b, 0.12)
            Text {
                id: badge
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: "HH"
                font.family: QVStyle.serif
                font.pixelSize: TextStyle.title3
                font.bold: true
                font.italic: true
                color: QVStyle.plum
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: "HHPoker"
                font.pixelSize: TextStyle.body
                font.bold: true
                color: QVStyle.plum
            }
            Text {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: "HH 菠萝"
                font.pixelSize: TextStyle.caption
                color: QVStyle.plum
            }
        }
        Icon {
            name: "chevron.right"
            color: QVStyle.plum
        }
    }
    activeFocusOnTab: true
    function accessiblePressAction() { row.tapped() }
    TapHandler {
        id: tap
        onTapped: row.tapped()
    }
}
