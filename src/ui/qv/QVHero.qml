import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Tabloom

// The QV banner: brand row at the top, the title and the optional enter
// button at the bottom, white over the pineapple picture, 218 high.
Item {
    id: hero
    property string title
    // Whether the enter button shows; it emits entered().
    property bool hasAction: false
    signal entered()

    objectName: "qvHero"
    Layout.fillWidth: true
    implicitHeight: 218
    height: 218

    // The picture fills the banner whatever its own shape; what falls
    // outside is cut, and so are the rounded corners.
    Image {
        id: picture
        anchors.fill: parent
        source: "PineappleHero.svg"
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: 1600
        visible: false
        Accessible.ignored: true
    }
    // The mask's shape, and the banner's colour where effects cannot draw.
    Rectangle {
        id: shape
        anchors.fill: parent
        radius: 20
        color: QVStyle.plum
    }
    OpacityMask {
        anchors.fill: parent
        source: picture
        maskSource: shape
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        RowLayout {
            spacing: 7
            Image {
                Layout.preferredWidth: 30
                Layout.preferredHeight: 30
                source: "BrandMarkQV.svg"
                // The picture carries its own rounded corners.
                sourceSize: Qt.size(60, 60)
                Accessible.ignored: true
            }
            Text {
                textFormat: Text.PlainText
                text: "Brimfield"
                font.family: QVStyle.serif
                font.pixelSize: TextStyle.headline
                font.bold: true
                color: "white"
            }
        }
        Item { Layout.fillHeight: true }
        Text {
            objectName: "qvHeroTitle"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: LineBreaks.wrapped(hero.title)
            wrapMode: Text.Wrap
            font.family: QVStyle.serif
            font.pixelSize: 34
            font.bold: true
            color: "white"
        }
        Button {
            objectName: "qvHeroEnter"
            visible: hero.hasAction
            text: "进入 HHPoker  →"
            font.pixelSize: TextStyle.subheadline
            font.bold: true
            onClicked: hero.entered()
            Accessible.onPressAction: hero.entered()
            contentItem: Text {
                textFormat: Text.PlainText
                text: parent.text
                font: parent.font
                color: QVStyle.plum
            }
            background: Rectangle {
                radius: 8
                color: QVStyle.gold
                opacity: parent.down ? 0.8 : 1
            }
        }
    }
}
