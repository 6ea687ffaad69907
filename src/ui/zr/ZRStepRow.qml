import QtQuick
import Tabloom
import QtQuick.Layouts

// A numbered step: badge, title and hint, and a trailing piece beside the
// texts, or under them where the row is too narrow for both.
RowLayout {
    id: step
    property int number: 1
    property bool done: false
    property string title
    property string hint
    default property alias trailing: trailingHolder.data
    // Judged on the width the card gives, known before the layouts run: judged
    // on the row's own width, the choice lands mid-layout and the card's
    // layout gives up before the wrapped texts have their height.
    readonly property bool narrow: (parent ? parent.width : width) < 24 + 12 + 150 + 8 + trailingWidth + 1
    // The trailing piece's width, taken once the pass that changed it is
    // over: a button knows its width only after its own layout ran, and a
    // switch within the card's pass makes that layout give up with the rows
    // half placed.
    property real trailingWidth: 0
    function takeTrailingWidth() { trailingWidth = trailingHolder.implicitWidth; }
    Connections {
        target: trailingHolder
        function onImplicitWidthChanged() { Qt.callLater(step.takeTrailingWidth); }
    }
    Component.onCompleted: takeTrailingWidth()
    Layout.fillWidth: true
    spacing: 12

    ZRStepBadge {
        Layout.alignment: step.narrow ? Qt.AlignTop : Qt.AlignVCenter
        number: step.number
        done: step.done
    }
    GridLayout {
        Layout.fillWidth: true
        columns: step.narrow ? 1 : 2
        rowSpacing: 8
        columnSpacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            Layout.minimumWidth: step.narrow ? 0 : 150
            spacing: 2
            Text {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: LineBreaks.wrapped(step.title)
                wrapMode: Text.Wrap
                font.pixelSize: ZRTheme.font.bodySmall.pixelSize
                font.weight: Font.DemiBold
                color: ZRTheme.text
            }
            Text {
                objectName: "zrStepHint" + step.number
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: LineBreaks.wrapped(step.hint)
                wrapMode: Text.Wrap
                font: ZRTheme.font.micro
                color: ZRTheme.textSecondary
            }
        }
        RowLayout {
            id: trailingHolder
            // Never squeezed: where it does not fit it goes under the texts.
            Layout.minimumWidth: implicitWidth
            visible: children.length > 0
        }
    }
}
