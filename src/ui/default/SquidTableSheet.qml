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
            model: sheet.page.values.rowCountLabels ?? []
            Rectangle {
                id: row
                required property int index
                width: parent ? parent.width : 0
                implicitHeight: rowContent.implicitHeight + 24
                radius: 12
                color: Qt.rgba(1, 1, 1, 0.035)
                border.color: Qt.rgba(1, 1, 1, 0.08)
                // One line where the widest count and multiplier fit beside
                // the delete button, else a line for each stepper.
                GridLayout {
                    id: rowContent
                    readonly property bool oneLine: width >= count.implicitWidth + multiplier.implicitWidth + columnSpacing
                                                    + (remove.visible ? remove.implicitWidth + columnSpacing : 0)
                    x: 12
                    y: 12
                    width: row.width - 24
                    columns: oneLine ? 3 : 2
                    columnSpacing: 10
                    rowSpacing: 10
                    Stepper {
                        id: count
                        objectName: "squidTableCount_" + row.index
                        Layout.row: 0
                        Layout.column: 0
                        Layout.fillWidth: true
                        label: (sheet.page.values.rowCountLabels ?? [])[row.index] ?? ""
                        widestLabel: sheet.page.values.widestCountLabel ?? ""
                        onStep: delta => sheet.page.act("stepCount", [row.index, delta])
                    }
                    Stepper {
                        id: multiplier
                        objectName: "squidTableMultiplier_" + row.index
                        Layout.row: rowContent.oneLine ? 0 : 1
                        Layout.column: rowContent.oneLine ? 1 : 0
                        Layout.fillWidth: true
                        label: (sheet.page.values.rowMultiplierLabels ?? [])[row.index] ?? ""
                        widestLabel: sheet.page.values.widestMultiplierLabel ?? ""
                        onStep: delta => sheet.page.act("stepMultiplier", [row.index, delta])
                    }
                    Icon {
                        id: remove
                        objectName: "squidTableRemove_" + row.index
                        Layout.row: 0
                        Layout.column: rowContent.oneLine ? 2 : 1
                        Layout.rowSpan: rowContent.oneLine ? 1 : 2
                        visible: sheet.page.values.canDeleteRow ?? false
                        name: "minus.circle"
                        color: Theme.bad
                        Accessible.role: Accessible.Button
                        Accessible.ignored: false
                        Accessible.name: "删除第 " + (row.index + 1) + " 行"
                        activeFocusOnTab: true
                        function accessiblePressAction() { sheet.page.act("removeRow", [row.index]) }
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
        Accessible.role: Accessible.Button
        Accessible.name: addText.text
        activeFocusOnTab: true
        function accessiblePressAction() { sheet.page.act("addRow") }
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
        Accessible.role: Accessible.Button
        Accessible.name: clearText.text
        activeFocusOnTab: true
        function accessiblePressAction() { sheet.page.act("clear") }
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
