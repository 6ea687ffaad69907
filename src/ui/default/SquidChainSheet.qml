import QtQuick
import QtQuick.Layouts
import Tabloom

// The chain sheet: node count, one row of options per node, the summary
// and the reset; "完成" only while the chain is complete.
SheetFrame {
    id: sheet
    objectName: "squidChainSheet"
    required property var page
    readonly property bool complete: page.values.chainComplete ?? false
    title: "翻倍倍率"
    fill: Theme.bg
    doneEnabled: complete
    accent: complete ? Theme.ok : Theme.dim
    cancelColor: Theme.dim
    onDone: page.act("done")
    onClosed: page.act("closeSheet")

    Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: LineBreaks.wrapped("照建房页填写每个翻倍节点的倍率。例如第 1 个节点是 3 条、对应 2 倍,第 1 个节点就选 2。倍率 2–8,后一个必须比前一个大。")
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.caption
        color: Theme.dim
    }
    Text {
        textFormat: Text.PlainText
        text: "节点个数"
        font.pixelSize: TextStyle.caption
        color: Theme.dim
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: counts.implicitHeight + 6
        radius: 12
        color: Qt.rgba(1, 1, 1, 0.06)
        RowLayout {
            id: counts
            x: 3
            y: 3
            width: parent.width - 6
            spacing: 4
            Repeater {
                model: 4
                Rectangle {
                    required property int index
                    readonly property bool selected: index + 1 === (sheet.page.values.nodeCount ?? 0)
                    Layout.fillWidth: true
                    implicitHeight: countText.implicitHeight + 18
                    radius: 9
                    color: selected ? Theme.ok : "transparent"
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: String(index + 1)
                    Accessible.checked: selected
                    activeFocusOnTab: true
                    function accessiblePressAction() { sheet.page.act("count", [index + 1]) }
                    TapHandler { onTapped: sheet.page.act("count", [index + 1]) }
                    Text {
                        id: countText
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        text: String(index + 1)
                        font.pixelSize: TextStyle.subheadline
                        font.bold: true
                        color: Qt.rgba(1, 1, 1, parent.selected ? 1 : 0.85)
                    }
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
            model: sheet.page.values.nodeHeaders ?? []
            Rectangle {
                id: node
                required property int index
                readonly property string tone: (sheet.page.values.nodeTones ?? [])[index] ?? "dim"
                readonly property bool invalid: tone === "bad"
                readonly property int floor: Number((sheet.page.values.nodeFloors ?? [])[index] ?? 2)
                readonly property string chosen: (sheet.page.values.nodeChosen ?? [])[index] ?? ""
                width: parent ? parent.width : 0
                implicitHeight: nodeColumn.implicitHeight + 24
                radius: 12
                color: invalid ? Qt.rgba(Theme.bad.r, Theme.bad.g, Theme.bad.b, 0.08) : Qt.rgba(1, 1, 1, 0.035)
                border.color: invalid ? Qt.rgba(Theme.bad.r, Theme.bad.g, Theme.bad.b, 0.7) : Qt.rgba(1, 1, 1, 0.08)
                ColumnLayout {
                    id: nodeColumn
                    x: 12
                    y: 12
                    width: node.width - 24
                    spacing: 9
                    RowLayout {
                        Text {
                            textFormat: Text.PlainText
                            text: "第 " + (node.index + 1) + " 个节点"
                            font.pixelSize: TextStyle.subheadline
                            font.bold: true
                            color: "white"
                        }
                        Item { Layout.fillWidth: true }
                        Text {
                            textFormat: Text.PlainText
                            text: (sheet.page.values.nodeHeaders ?? [])[node.index] ?? ""
                            font.pixelSize: TextStyle.subheadline
                            font.bold: true
                            color: node.invalid ? Theme.bad : node.tone === "ok" ? Theme.ok : Theme.dim
                        }
                    }
                    RowLayout {
                        spacing: 6
                        Repeater {
                            model: 7
                            Rectangle {
                                required property int index
                                readonly property int option: index + 2
                                readonly property bool selected: String(option) === node.chosen
                                readonly property bool below: option < node.floor
                                Layout.fillWidth: true
                                implicitHeight: 34
                                radius: 9
                                color: selected ? (node.invalid ? Qt.rgba(Theme.bad.r, Theme.bad.g, Theme.bad.b, 0.35) : Theme.ok)
                                                : Qt.rgba(1, 1, 1, below ? 0.03 : 0.08)
                                border.width: 1.5
                                border.color: selected && node.invalid ? Theme.bad : "transparent"
                                Accessible.role: Accessible.RadioButton
                                Accessible.name: String(option)
                                Accessible.checked: selected
                                activeFocusOnTab: true
                                function accessiblePressAction() { if (!below) sheet.page.act("choose", [node.index, option]) }
                                TapHandler {
                                    enabled: !parent.below
                                    onTapped: sheet.page.act("choose", [node.index, parent.option])
                                }
                                Text {
                                    anchors.centerIn: parent
                                    textFormat: Text.PlainText
                                    text: String(parent.option)
                                    font.pixelSize: TextStyle.subheadline
                                    font.bold: true
                                    color: parent.selected || !parent.below ? "white"
                                                                            : Qt.rgba(Theme.dim.r, Theme.dim.g, Theme.dim.b, 0.45)
                                }
                            }
                        }
                    }
                    Text {
                        visible: node.invalid
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: LineBreaks.wrapped((sheet.page.values.nodeHints ?? [])[node.index] ?? "")
                        wrapMode: Text.Wrap
                        font.pixelSize: TextStyle.caption2
                        color: Theme.bad
                    }
                }
            }
        }
    }
    Rectangle {
        readonly property color tone: sheet.complete ? Theme.ok : Theme.bad
        Layout.fillWidth: true
        implicitHeight: summary.implicitHeight + 24
        radius: 12
        color: Qt.rgba(tone.r, tone.g, tone.b, 0.1)
        border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.45)
        RowLayout {
            id: summary
            x: 12
            y: 12
            width: parent.width - 24
            Text {
                textFormat: Text.PlainText
                text: sheet.complete ? "当前设置" : "还不能保存"
                font.pixelSize: TextStyle.subheadline
                color: sheet.complete ? "white" : Theme.bad
            }
            Item { Layout.fillWidth: true }
            Text {
                textFormat: Text.PlainText
                text: sheet.page.values.chainText ?? ""
                font.pixelSize: TextStyle.subheadline
                font.bold: true
                color: sheet.complete ? "white" : Theme.bad
            }
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: resetText.implicitHeight + 22
        radius: 12
        color: "transparent"
        border.color: Qt.rgba(1, 1, 1, 0.18)
        Accessible.role: Accessible.Button
        Accessible.name: resetText.text
        activeFocusOnTab: true
        function accessiblePressAction() { sheet.page.act("reset") }
        TapHandler { onTapped: sheet.page.act("reset") }
        Text {
            id: resetText
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: sheet.page.values.resetLabel ?? ""
            font.pixelSize: TextStyle.subheadline
            color: "white"
        }
    }
    Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: LineBreaks.wrapped("节点个数要和牌桌上显示的一致。对不上时,那一轮服务器不发鱿鱼建议。")
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.caption
        color: Theme.dim
    }
}
