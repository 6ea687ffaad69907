import QtQuick
import Tabloom
import QtQuick.Layouts

// The "aa" table sheet: rows of hold count and multiplier with steppers,
// add and delete, whether it can be saved, and clearing back to "not set".
ZRSquidSheetFrame {
    id: sheet
    objectName: "zrAaMultiplierTableSheet"
    required property var page
    readonly property var values: page.values

    title: "翻倍倍率表"
    canSave: values.tableCanSave ?? false
    onCancel: page.act("closeSheet")
    onSave: page.act("done")

    component Aux: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: ZRTheme.font.aux
        color: ZRTheme.textSecondary
    }
    // A label with minus and plus; `steps` holds "-" and "+" for the ways it may still go.
    component StepperRow: RowLayout {
        id: stepper
        property string label
        property string steps
        signal step(int delta)
        Layout.fillWidth: true
        spacing: 8
        Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: stepper.label
            font.pixelSize: ZRTheme.font.bodySmall.pixelSize
            font.weight: Font.DemiBold
            color: ZRTheme.text
        }
        Repeater {
            model: [-1, 1]
            Item {
                id: stepButton
                required property int modelData
                readonly property bool possible: stepper.steps.indexOf(modelData < 0 ? "-" : "+") >= 0
                implicitWidth: 46
                implicitHeight: 32
                opacity: possible ? 1 : 0.4
                Accessible.role: Accessible.Button
                Accessible.name: modelData < 0 ? "减少" : "增加"
                ZRRoundedFill {
                    anchors.fill: parent
                    radius: 8
                    color: ZRTheme.raised
                    strokeColor: ZRTheme.border
                    strokeWidth: 1
                }
                Text {
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: stepButton.modelData < 0 ? "−" : "+"
                    font.pixelSize: ZRTheme.font.body.pixelSize
                    font.weight: Font.DemiBold
                    color: ZRTheme.text
                }
                activeFocusOnTab: true
                function accessiblePressAction() { if (stepButton.possible) stepper.step(stepButton.modelData) }
                TapHandler {
                    enabled: stepButton.possible
                    onTapped: stepper.step(stepButton.modelData)
                }
            }
        }
    }

    Aux {
        text: LineBreaks.wrapped("照建房页填写：持有几条鱿鱼时按几倍结算。持有条数 2–15、从小到大；倍率 1–999、不能比上一行小。最多 8 行。")
    }
    // A positioner holds the rows that come and go with the page's lists: a
    // layout would keep a destroyed row and read it on the next resize.
    Column {
        Layout.fillWidth: true
        spacing: 12
        Repeater {
            model: sheet.values.rowTitles ?? []
            Item {
                id: row
                required property int index
                required property string modelData
                width: parent ? parent.width : 0
                implicitHeight: rowColumn.implicitHeight + 24
                ZRRoundedFill {
                    anchors.fill: parent
                    radius: 12
                    color: ZRTheme.surface
                    strokeColor: ZRTheme.border
                    strokeWidth: 1
                }
                ColumnLayout {
                    id: rowColumn
                    x: 12
                    y: 12
                    width: row.width - 24
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            textFormat: Text.PlainText
                            text: row.modelData
                            font: ZRTheme.font.aux
                            color: ZRTheme.textSecondary
                        }
                        Item { Layout.fillWidth: true }
                        Item {
                            visible: sheet.values.canDeleteRow ?? false
                            implicitWidth: deleteRow.implicitWidth
                            implicitHeight: 32
                            Accessible.role: Accessible.Button
                            Accessible.name: (sheet.values.rowDeleteLabels ?? [])[row.index] ?? ""
                            Row {
                                id: deleteRow
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                ZRIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "minus.circle"
                                    size: ZRTheme.font.aux.pixelSize
                                    color: ZRTheme.error
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    textFormat: Text.PlainText
                                    text: "删除"
                                    font: ZRTheme.font.aux
                                    color: ZRTheme.error
                                }
                            }
                            activeFocusOnTab: true
                            function accessiblePressAction() { sheet.page.act("removeRow", [row.index]) }
                            TapHandler { onTapped: sheet.page.act("removeRow", [row.index]) }
                        }
                    }
                    StepperRow {
                        label: (sheet.values.rowCountLabels ?? [])[row.index] ?? ""
                        steps: (sheet.values.rowCountSteps ?? [])[row.index] ?? ""
                        onStep: delta => sheet.page.act("stepCount", [row.index, delta])
                    }
                    StepperRow {
                        label: (sheet.values.rowMultiplierLabels ?? [])[row.index] ?? ""
                        steps: (sheet.values.rowMultiplierSteps ?? [])[row.index] ?? ""
                        onStep: delta => sheet.page.act("stepMultiplier", [row.index, delta])
                    }
                }
            }
        }
    }
    ZRSecondaryButton {
        objectName: "zrAaAddRow"
        visible: sheet.values.canAddRow ?? false
        text: "加一行"
        symbol: "plus"
        fullWidth: true
        onClicked: sheet.page.act("addRow")
    }
    ZRBanner {
        objectName: "zrAaTableSummary"
        tone: sheet.values.tableSummaryTone ?? "neutral"
        title: sheet.values.tableSummaryTitle ?? ""
        detail: sheet.values.tableSummaryDetail ?? ""
    }
    ZRSecondaryButton {
        text: "清除（改回未设置）"
        tone: "error"
        fullWidth: true
        onClicked: sheet.page.act("clear")
    }
    Aux { text: LineBreaks.wrapped(sheet.values.tableNote ?? "") }
}
