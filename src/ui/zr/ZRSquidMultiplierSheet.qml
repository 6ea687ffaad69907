import QtQuick
import Tabloom
import QtQuick.Layouts

// The "wpk" chain sheet: node count, one panel of options per node, the
// summary and the reset; "完成" only while the chain is complete and valid.
ZRSquidSheetFrame {
    id: sheet
    objectName: "zrSquidMultiplierSheet"
    required property var page
    readonly property var values: page.values

    title: "翻倍倍率"
    canSave: values.chainCanSave ?? false
    onCancel: page.act("closeSheet")
    onSave: page.act("done")

    component Aux: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: ZRTheme.font.aux
        color: ZRTheme.textSecondary
    }

    Aux {
        text: LineBreaks.wrapped("照建房页填写每个翻倍节点的倍率。例如第 1 个节点是 3 条、对应 2 倍，第 1 个节点就选 2。倍率 2–8，后一个必须比前一个大。")
    }
    Aux { text: LineBreaks.wrapped("节点个数") }
    Item {
        objectName: "zrSquidCountPicker"
        Layout.fillWidth: true
        implicitHeight: 46
        ZRRoundedFill {
            anchors.fill: parent
            radius: 12
            color: ZRTheme.surface
            strokeColor: ZRTheme.border
            strokeWidth: 1
        }
        RowLayout {
            x: 3
            y: 3
            width: parent.width - 6
            spacing: 4
            Repeater {
                model: 4
                Item {
                    id: countButton
                    required property int index
                    readonly property bool selected: index + 1 === (sheet.values.nodeCount ?? 0)
                    Layout.fillWidth: true
                    implicitHeight: 40
                    Accessible.role: Accessible.Button
                    Accessible.name: (sheet.values.countLabels ?? [])[index] ?? ""
                    Rectangle {
                        anchors.fill: parent
                        radius: 9
                        color: countButton.selected ? ZRTheme.primary : "transparent"
                    }
                    Text {
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        text: String(countButton.index + 1)
                        font.pixelSize: ZRTheme.font.bodySmall.pixelSize
                        font.weight: Font.DemiBold
                        color: countButton.selected ? "white" : ZRTheme.textSecondary
                    }
                    activeFocusOnTab: true
                    function accessiblePressAction() { sheet.page.act("count", [countButton.index + 1]) }
                    TapHandler { onTapped: sheet.page.act("count", [countButton.index + 1]) }
                }
            }
        }
    }
    // A positioner holds the rows that come and go with the page's lists: a
    // layout would keep a destroyed row and read it on the next resize.
    Column {
        Layout.fillWidth: true
        spacing: 12
        Repeater {
            model: sheet.values.nodeTitles ?? []
            Item {
                id: node
                required property int index
                required property string modelData
                readonly property string note: (sheet.values.nodeNotes ?? [])[index] ?? ""
                readonly property bool invalid: note !== ""
                width: parent ? parent.width : 0
                implicitHeight: nodeColumn.implicitHeight + 24
                ZRRoundedFill {
                    anchors.fill: parent
                    radius: 12
                    color: node.invalid ? ZRTheme.alpha(ZRTheme.error, 0.08) : ZRTheme.surface
                    strokeColor: node.invalid ? ZRTheme.alpha(ZRTheme.error, 0.7) : ZRTheme.border
                    strokeWidth: 1
                }
                ColumnLayout {
                    id: nodeColumn
                    x: 12
                    y: 12
                    width: node.width - 24
                    spacing: 10
                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            textFormat: Text.PlainText
                            text: node.modelData
                            font.pixelSize: ZRTheme.font.bodySmall.pixelSize
                            font.weight: Font.DemiBold
                            color: ZRTheme.text
                        }
                        Item { Layout.fillWidth: true }
                        ZRTag {
                            text: (sheet.values.nodeTagTexts ?? [])[node.index] ?? ""
                            tone: (sheet.values.nodeTagTones ?? [])[node.index] ?? "neutral"
                            symbol: (sheet.values.nodeTagSymbols ?? [])[node.index] ?? ""
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        Repeater {
                            model: 7
                            Item {
                                id: option
                                required property int index
                                readonly property int multiplier: index + 2
                                readonly property int slot: node.index * 7 + index
                                readonly property string look: (sheet.values.optionCases ?? [])[slot] ?? "other"
                                Layout.fillWidth: true
                                implicitHeight: 40
                                Accessible.role: Accessible.Button
                                Accessible.name: (sheet.values.optionLabels ?? [])[slot] ?? ""
                                Rectangle {
                                    anchors.fill: parent
                                    radius: 9
                                    color: option.look === "selectedInvalid" ? ZRTheme.alpha(ZRTheme.error, 0.35)
                                         : option.look === "selected" ? ZRTheme.primary
                                         : option.look === "disabled" ? ZRTheme.disabled : ZRTheme.raised
                                    border.width: option.look === "selectedInvalid" ? 1.5 : 0
                                    border.color: ZRTheme.error
                                }
                                Text {
                                    anchors.centerIn: parent
                                    textFormat: Text.PlainText
                                    text: String(option.multiplier)
                                    font.pixelSize: ZRTheme.font.bodySmall.pixelSize
                                    font.weight: Font.DemiBold
                                    color: option.look === "selectedInvalid" || option.look === "selected" ? "white"
                                         : option.look === "disabled" ? ZRTheme.alpha(ZRTheme.textTertiary, 0.5) : ZRTheme.text
                                }
                                activeFocusOnTab: true
                                function accessiblePressAction() { if (option.look !== "disabled") sheet.page.act("choose", [node.index, option.multiplier]) }
                                TapHandler {
                                    enabled: option.look !== "disabled"
                                    onTapped: sheet.page.act("choose", [node.index, option.multiplier])
                                }
                            }
                        }
                    }
                    ZRNote {
                        visible: node.invalid
                        text: node.note
                        tone: "error"
                    }
                }
            }
        }
    }
    ZRBanner {
        objectName: "zrSquidChainSummary"
        tone: sheet.values.chainSummaryTone ?? "neutral"
        title: sheet.values.chainSummaryTitle ?? ""
        detail: sheet.values.chainSummaryDetail ?? ""
    }
    ZRSecondaryButton {
        text: sheet.values.resetLabel ?? ""
        fullWidth: true
        onClicked: sheet.page.act("reset")
    }
    Aux { text: LineBreaks.wrapped("节点个数要和牌桌上显示的一致。对不上时，那一轮服务器不发鱿鱼建议。") }
}
