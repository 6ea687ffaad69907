import QtQuick
import QtQuick.Layouts
import Tabloom

// Recording, connection and floating window as three wrapping tags.
ZRFlowLayout {
    id: tags
    objectName: "zrRunStatusTags"
    Layout.fillWidth: true
    spacing: 8
    Accessible.role: Accessible.StaticText
    Accessible.name: (page.values.tagTexts ?? []).join("，")

    PageModel {
        id: page
        name: "ZRRunStatusPage"
    }
    Repeater {
        model: page.values.tagTexts ?? []
        delegate: ZRTag {
            required property int index
            required property string modelData
            maximumWidth: tags.width
            text: modelData
            tone: (page.values.tagTones ?? [])[index] ?? "neutral"
            symbol: (page.values.tagSymbols ?? [])[index] ?? ""
            base: ZRTheme.surface
        }
    }
}
