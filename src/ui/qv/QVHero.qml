import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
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

    // The banner's colour until the picture is there.
    Rectangle {
        anchors.fill: parent
        radius: 20
        color: QVStyle.plum
    }
    // The picture fills the banner whatever its own shape; what falls
    // outside is cut.
    Image {
        anchors.fill: parent
        source: "PineappleHero.svg"
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: 1600
        clip: true
        Accessible.ignored: true
    }
    // The rounded corners: the page's paper over the picture's square ones.
    // A path, not a mask effect, which the software path would not draw. On
    // OpenGL a layer smooths the arcs; in software the painter does, and a
    // layer there is not drawn at a scale over 1.
    Shape {
        id: corners
        anchors.fill: parent
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.samples: 4
        readonly property real r: 20
        ShapePath {
            strokeWidth: -1
            fillColor: QVStyle.paper
            startX: 0
            startY: 0
            PathLine { x: corners.r; y: 0 }
            PathArc { x: 0; y: corners.r; radiusX: corners.r; radiusY: corners.r; direction: PathArc.Counterclockwise }
            PathLine { x: 0; y: 0 }
            PathMove { x: corners.width; y: 0 }
            PathLine { x: corners.width; y: corners.r }
            PathArc {
                x: corners.width - corners.r; y: 0
                radiusX: corners.r; radiusY: corners.r; direction: PathArc.Counterclockwise
            }
            PathLine { x: corners.width; y: 0 }
            PathMove { x: corners.width; y: corners.height }
            PathLine { x: corners.width - corners.r; y: corners.height }
            PathArc {
                x: corners.width; y: corners.height - corners.r
                radiusX: corners.r; radiusY: corners.r; direction: PathArc.Counterclockwise
            }
            PathLine { x: corners.width; y: corners.height }
            PathMove { x: 0; y: corners.height }
            PathLine { x: 0; y: corners.height - corners.r }
            PathArc {
                x: corners.r; y: corners.height
                radiusX: corners.r; radiusY: corners.r; direction: PathArc.Counterclockwise
            }
            PathLine { x: 0; y: corners.height }
        }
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
            activeFocusOnTab: true
            function accessiblePressAction() { hero.entered() }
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
