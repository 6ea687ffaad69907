import QtQuick
import QtQuick.Layouts

// A sheet's top bar: "取消", the title, and "完成" while the edit can be saved.
RowLayout {
    id: bar
    property string title
    property bool canSave: true
    signal cancel()
    signal save()

    Text {
        objectName: "zrSheetCancel"
        Layout.minimumWidth: 44
        Layout.minimumHeight: 44
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        text: "取消"
        font: ZRTheme.font.body
        color: ZRTheme.textSecondary
        Accessible.role: Accessible.Button
        Accessible.name: text
        activeFocusOnTab: true
        function accessiblePressAction() { bar.cancel() }
        TapHandler { onTapped: bar.cancel() }
    }
    Item { Layout.fillWidth: true }
    Text {
        textFormat: Text.PlainText
        text: bar.title
        font: ZRTheme.font.cardTitle
        color: ZRTheme.text
    }
    Item { Layout.fillWidth: true }
    Text {
        objectName: "zrSheetSave"
        Layout.minimumWidth: 44
        Layout.minimumHeight: 44
        horizontalAlignment: Text.AlignRight
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        text: "完成"
        font.pixelSize: ZRTheme.font.body.pixelSize
        font.weight: Font.DemiBold
        color: bar.canSave ? ZRTheme.link : ZRTheme.textTertiary
        enabled: bar.canSave
        Accessible.role: Accessible.Button
        Accessible.name: text
        activeFocusOnTab: true
        function accessiblePressAction() { if (bar.canSave) bar.save() }
        TapHandler { onTapped: bar.save() }
    }
}
