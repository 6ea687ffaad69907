import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tabloom

// The table settings recognition needs, for the platform of the moment:
// the default next to the required settings, and where to change them.
Rectangle {
    id: sheet
    objectName: "zrDisplayProfileExampleSheet"
    property string platform
    signal done()
    // The sheet's own fill and corners show through.
    color: "transparent"

    PageModel {
        id: page
        name: "ZRDisplayProfileExampleSheet"
        arguments: ({ "platform": sheet.platform })
    }

    Rectangle {
        id: bar
        objectName: "zrExampleSheetBar"
        width: parent.width
        height: 52
        color: "transparent"
        Text {
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: page.values.title ?? ""
            font.pixelSize: TextStyle.headline
            font.weight: Font.DemiBold
            color: ZRTheme.text
        }
        Text {
            objectName: "zrExampleSheetDone"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: "完成"
            font.pixelSize: TextStyle.body
            font.weight: Font.DemiBold
            color: ZRTheme.link
            Accessible.role: Accessible.Button
            Accessible.name: "完成"
            activeFocusOnTab: true
            function accessiblePressAction() { sheet.done() }
            MouseArea {
                anchors.fill: parent
                anchors.margins: -10
                onClicked: sheet.done()
            }
        }
        ZRDivider { anchors.bottom: parent.bottom; width: parent.width }
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: content.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: content
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 12

            ZRTag { text: "当前设置要求"; tone: "info"; symbol: "list.bullet" }
            // Tags over pictures in a grid: a tag that wraps lowers both
            // pictures alike, so their tops stay level.
            GridLayout {
                Layout.fillWidth: true
                columns: 2
                columnSpacing: sheet.gap
                rowSpacing: 8
                ZRExampleTag { ok: false; text: page.values.leftTag ?? "" }
                ZRExampleTag { ok: true; text: page.values.rightTag ?? "" }
                ZRExamplePicture {
                    ok: false
                    image: page.values.leftImage ?? ""
                    label: page.values.leftLabel ?? ""
                }
                ZRExamplePicture {
                    ok: true
                    image: page.values.rightImage ?? ""
                    label: page.values.rightLabel ?? ""
                }
            }
            Text {
                objectName: "zrExampleInstructions"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: LineBreaks.wrapped(page.values.instructions ?? "")
                wrapMode: Text.Wrap
                font: ZRTheme.font.aux
                color: ZRTheme.textSecondary
            }
        }
    }

    // The two columns share the width equally, whatever their tags need: a
    // tag wider than its column wraps.
    readonly property real gap: 12
    readonly property real share: Math.floor((content.width - gap) / 2)

    component ZRExampleTag: ZRTag {
        property bool ok
        Layout.alignment: Qt.AlignHCenter | Qt.AlignBottom
        maximumWidth: sheet.share
        tone: ok ? "success" : "warning"
        symbol: ok ? "checkmark" : "exclamationmark.triangle"
    }

    component ZRExamplePicture: Item {
        id: frame
        property bool ok
        property string image
        property string label
        Layout.preferredWidth: sheet.share
        Layout.minimumWidth: sheet.share
        Layout.maximumWidth: sheet.share
        // The pictures are portrait screens of 360 by 640.
        Layout.preferredHeight: sheet.share * 640 / 360
        Accessible.role: Accessible.Graphic
        Accessible.name: frame.label
        Image {
            id: picture
            objectName: "zrExamplePicture_" + (frame.ok ? "required" : "default")
            anchors.fill: parent
            source: frame.image === "" ? "" : frame.image + ".svg"
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width * 2
            smooth: true
            Accessible.ignored: true
        }
        // The picture's corners and frame: green for the right settings.
        ZRRoundedFill {
            x: (parent.width - picture.paintedWidth) / 2
            width: picture.paintedWidth
            height: picture.paintedHeight
            radius: 16
            strokeColor: frame.ok ? ZRTheme.alpha(ZRTheme.success, 0.6) : ZRTheme.border
            strokeWidth: frame.ok ? 1.5 : 1
        }
    }
}
