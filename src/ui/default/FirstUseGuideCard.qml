import QtQuick
import QtQuick.Layouts
import Tabloom

// The floating window's first-use guide of the current family: shrink it,
// put it out of the way, then "放好了". The pinch chip only reports.
CardBox {
    id: card
    objectName: "firstUseGuideCard"
    required property var page
    readonly property bool minimized: page.values.pipMinimized ?? false
    tint: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.65)

    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        Icon {
            Layout.alignment: Qt.AlignTop
            firstLineOf: guideTitle
            name: "sparkles"
            size: TextStyle.subheadline
            color: Theme.accent
        }
        Text {
            id: guideTitle
            objectName: "guideTitle"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: LineBreaks.wrapped(card.page.values.guideTitle ?? "")
            wrapMode: Text.Wrap
            font.pixelSize: TextStyle.subheadline
            font.bold: true
            color: Theme.accent
        }
    }
    Repeater {
        model: card.page.values.guideStepTitles ?? []
        StepRow {
            id: step
            required property int index
            required property string modelData
            readonly property bool pinch: ((card.page.values.guideStepTrailing ?? [])[index] ?? "") === "pinch"
            number: index + 1
            title: modelData
            detail: (card.page.values.guideStepDetails ?? [])[index] ?? ""
            badgeText: Theme.bg
            badgeFill: Theme.accent
            Chip {
                objectName: "guidePinchChip"
                visible: step.pinch
                text: card.minimized ? "✓ 已完成" : "待完成"
                bold: true
                foreground: card.minimized ? Theme.ok : Theme.dim
                fill: card.minimized ? Qt.rgba(Theme.ok.r, Theme.ok.g, Theme.ok.b, 0.16) : Qt.rgba(1, 1, 1, 0.1)
                horizontalPadding: 10
                verticalPadding: 5
            }
            BrandButton {
                objectName: "guideDone"
                visible: !step.pinch
                text: "放好了"
                font.pixelSize: TextStyle.subheadline
                font.bold: true
                onClicked: card.page.act("finishGuide")
            }
        }
    }
    Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(card.page.values.guideFooter ?? "")
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.caption2
        color: Theme.dim
    }
}
