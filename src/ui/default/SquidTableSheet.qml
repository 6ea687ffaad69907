import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tabloom

// The "aa" table sheet: rows of hold count and multiplier with steppers,
// add and delete, the status, and clearing back to "not set".
SheetFrame {
    id: sheet
    objectName: "squidTableSheet"
    required property var page
    readonly property bool valid: page.values.tableValid ?? false
    title: "翻倍倍率表"
    fill: Theme.bg
    doneEnabled: valid
    accent: valid ? Theme.ok : Theme.dim
    cancelColor: Theme.dim
    onDone: page.act("done")
    onClosed: page.act("closeSheet")

    Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: LineBreaks.wrapped("照建房页填写:持有几条鱿鱼时按几倍结算。持有条数 2–15、从小到大;倍率 1–999、不能比上一行小。最多 8 行。")
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.caption
        color: Theme.dim
    }
    // A positioner holds the rows that come and go with the page's lists: a
    // layout would keep a destroyed row and read it on the next resize.
    Column {
        Layout.fillWidth: true
        spacing: 12
        Repeater {
            model: sheet.page.values.rowCounts ?? []
            Rectangle {
                id: row
                required property int index
                width: parent ? parent.width : 0
                implicitHeight: rowContent.implicitHeight + 24
                radius: 12
                color: Qt.rgba(1, 1, 1, 0.035)
                border.color: Qt.rgba(1, 1, 1, 0.08)
                RowLayout {
                    id: rowContent
                    x: 12
                    y: 12
                    width: row.width - 24
                    spacing: 10
                    Stepper {
                        Layout.fillWidth: true
                        label: "持有 " + ((sheet.page.values.rowCounts ?? [])[row.index] ?? "") + " 条"
                        onStep: delta => sheet.page.act("stepCount", [row.index, delta])
                    }
                    Stepper {
                        Layout.fillWidth: true
                        label: "×" + ((sheet.page.values.rowMultipliers ?? [])[row.index] ?? "")
                        onStep: delta => sheet.page.act("stepMultiplier", [row.index, delta])
                    }
                    Icon {
                        visible: sheet.page.values.canDeleteRow ?? false
                        name: "minus.circle"
                        color: Theme.bad
                        Accessible.role: Accessible.Button
                        Accessible.name: "删除第 " + (row.index + 1) + " 行"
                        TapHandler { onTapped: sheet.page.act("removeRow", [row.index]) }
                    }
                }
            }
        }
    }
    Rectangle {
        visible: sheet.page.values.canAddRow ?? false
        Layout.fillWidth: true
        implicitHeight: addText.implicitHeight + 22
        radius: 12
        color: "transparent"
        border.color: Qt.rgba(1, 1, 1, 0.18)
        TapHandler { onTapped: sheet.page.act("addRow") }
        Text {
            id: addText
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: "加一行"
            font.pixelSize: TextStyle.subheadline
            color: "white"
        }
    }
    Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(sheet.page.values.tableStatus ?? "")
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.subheadline
        font.bold: true
        color: sheet.valid ? "white" : Theme.bad
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: clearText.implicitHeight + 22
        radius: 12
        color: "transparent"
        border.color: Qt.rgba(1, 1, 1, 0.12)
        TapHandler { onTapped: sheet.page.act("clear") }
        Text {
            id: clearText
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: "清除(改回未设置)"
            font.pixelSize: TextStyle.subheadline
            color: Theme.dim
        }
    }
    Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(page.values.tableNote ?? "")
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.caption
        color: Theme.dim
    }
}
