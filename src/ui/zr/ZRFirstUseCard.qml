import QtQuick
import QtQuick.Layouts
import Tabloom

// Three numbered steps for a user who has not played yet.
ZRCard {
    id: card
    objectName: "zrFirstUseCard"
    required property PageModel page

    ZRCardTitle {
        title: "开始使用"
        symbol: "sparkles"
    }
    Repeater {
        model: card.page.values.steps ?? []
        RowLayout {
            required property int index
            required property string modelData
            Layout.fillWidth: true
            spacing: 12
            ZRStepBadge { number: index + 1 }
            Text {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: LineBreaks.wrapped(modelData)
                wrapMode: Text.Wrap
                font: ZRTheme.font.bodySmall
                color: ZRTheme.text
            }
        }
    }
}
