import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tabloom

// The QV session page: five form sections over the hidden picker, and the
// recording status with the record button in a bar at the bottom.
Rectangle {
    id: view
    objectName: "qvSessionView"
    required property PageModel starter
    signal back()
    color: QVStyle.paper

    PageModel {
        id: page
        name: "QVSessionPage"
        starter: view.starter
    }
    readonly property bool manual: view.starter.values.needsManualTap ?? false

    // Behind the form: the record button presses it.
    BroadcastHiddenPicker {
        anchors.bottom: parent.bottom
        starter: view.starter
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        QVNavigationBar {
            title: "会话设置"
            canGoBack: true
            onBack: view.back()
        }

        Flickable {
            objectName: "qvSessionScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: form.implicitHeight + 32
            clip: true
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            ColumnLayout {
                id: form
                x: PageColumn.left(view.width) + 16
                y: 16
                width: PageColumn.width(view.width) - 32
                spacing: 22

                QVFormGroup {
                    header: "游戏平台"
                    QVFormRow {
                        label: "大菠萝"
                        value: "HHPoker"
                        last: true
                    }
                }

                QVFormGroup {
                    header: "菠萝设置"
                    Item {
                        Layout.fillWidth: true
                        implicitHeight: 44
                        Text {
                            anchors.left: parent.left
                            anchors.leftMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            textFormat: Text.PlainText
                            text: "提前行动"
                            font.pixelSize: TextStyle.body
                            color: QVStyle.ink
                        }
                        QVSwitch {
                            objectName: "qvEarlyAction"
                            Accessible.name: "提前行动"
                            anchors.right: parent.right
                            anchors.rightMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            checked: page.values.earlyAction ?? false
                            onToggled: function (on) { page.act("setEarlyAction", [on]); }
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.margins: 16
                        Layout.topMargin: 4
                        spacing: 8
                        Text {
                            textFormat: Text.PlainText
                            text: "操作时间"
                            font.pixelSize: TextStyle.body
                            color: QVStyle.ink
                        }
                        QVSegmented {
                            objectName: "qvOpSpeed"
                            accessibleName: "操作时间"
                            titles: page.values.opSpeedTitles ?? []
                            index: page.values.opSpeedIndex ?? 0
                            onChosen: function (index) { page.act("setOpSpeed", [index]); }
                        }
                    }
                }

                QVFormGroup {
                    header: "算力"
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.margins: 16
                        spacing: 8
                        QVSegmented {
                            objectName: "qvAiLevel"
                            accessibleName: "算力"
                            titles: page.values.aiLevelTitles ?? []
                            index: page.values.aiLevelIndex ?? 0
                            onChosen: function (index) { page.act("setAiLevel", [index]); }
                        }
                        Text {
                            objectName: "qvAiLevelMessage"
                            Layout.fillWidth: true
                            visible: (page.values.aiLevelMessage ?? "") !== ""
                            textFormat: Text.PlainText
                            text: LineBreaks.wrapped(page.values.aiLevelMessage ?? "")
                            wrapMode: Text.Wrap
                            font.pixelSize: TextStyle.footnote
                            color: QVStyle.orange
                        }
                    }
                }

                QVFormGroup {
                    footer: "把悬浮条放到屏幕顶部。在系统广播中选择「Lumaro」，开始直播后切到 HHPoker。"
                    QVFormRow {
                        objectName: "qvPipToggle"
                        label: page.values.pipTitle ?? ""
                        labelColor: QVStyle.plum
                        last: !view.manual && !sessionLines.visible
                        onTapped: page.act("togglePip")
                    }
                    // Made only when needed: its picker presses too, and must
                    // start from the counter it finds.
                    Loader {
                        active: view.manual
                        visible: active
                        Layout.fillWidth: true
                        Layout.margins: 8
                        sourceComponent: BroadcastManualRow {
                            starter: view.starter
                        }
                    }
                    ColumnLayout {
                        id: sessionLines
                        Layout.fillWidth: true
                        Layout.margins: 16
                        spacing: 6
                        // From the values, not the rows' own visibility: a hidden
                        // column hides its rows too, and would never show again.
                        visible: (page.values.bindingError ?? "") !== "" || (page.values.receiverError ?? "") !== ""
                                 || (page.values.showGuidance ?? false)
                        Text {
                            id: bindingLine
                            objectName: "qvBindingError"
                            Layout.fillWidth: true
                            visible: text !== ""
                            textFormat: Text.PlainText
                            text: LineBreaks.wrapped(page.values.bindingError ?? "")
                            wrapMode: Text.Wrap
                            font.pixelSize: TextStyle.body
                            color: QVStyle.bad
                        }
                        Text {
                            id: receiverLine
                            objectName: "qvReceiverError"
                            Layout.fillWidth: true
                            visible: text !== ""
                            textFormat: Text.PlainText
                            text: LineBreaks.wrapped(page.values.receiverError ?? "")
                            wrapMode: Text.Wrap
                            font.pixelSize: TextStyle.body
                            color: QVStyle.bad
                        }
                        ColumnLayout {
                            id: guidanceLines
                            objectName: "qvGuidance"
                            Layout.fillWidth: true
                            visible: page.values.showGuidance ?? false
                            spacing: 2
                            Text {
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                text: LineBreaks.wrapped(page.values.guidanceTitle ?? "")
                                wrapMode: Text.Wrap
                                font.pixelSize: TextStyle.body
                                color: QVStyle.ink
                            }
                            Text {
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                text: LineBreaks.wrapped(page.values.guidanceDetail ?? "")
                                wrapMode: Text.Wrap
                                font.pixelSize: TextStyle.footnote
                                color: QVStyle.ink
                            }
                        }
                    }
                }

                QVFormGroup {
                    header: "日志上报"
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.margins: 16
                        spacing: 10
                        TextArea {
                            objectName: "qvReport"
                            Accessible.name: placeholderText
                            Layout.fillWidth: true
                            Layout.minimumHeight: 44
                            placeholderText: "描述遇到的问题"
                            placeholderTextColor: QVStyle.secondary
                            color: QVStyle.ink
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: TextStyle.body
                            padding: 0
                            background: null
                            onTextChanged: page.act("setReport", [text])
                        }
                        LogDayPicker {
                            days: page.values.logDays ?? []
                            labels: page.values.logDayLabels ?? []
                            label: page.values.logDayLabel ?? ""
                            dim: QVStyle.secondary
                            tint: QVStyle.plum
                            menuFill: "white"
                            menuText: QVStyle.ink
                            onChosen: function (day) { page.act("chooseDay", [day]); }
                        }
                        Text {
                            objectName: "qvSubmitReport"
                            textFormat: Text.PlainText
                            text: page.values.submitTitle ?? ""
                            font.pixelSize: TextStyle.body
                            color: QVStyle.plum
                            opacity: enabled ? 1 : 0.4
                            enabled: page.values.submitEnabled ?? false
                            Accessible.role: Accessible.Button
                            Accessible.name: text
                            activeFocusOnTab: true
                            function accessiblePressAction() { page.act("submitReport") }
                            TapHandler { onTapped: page.act("submitReport") }
                        }
                        Text {
                            objectName: "qvReportMessage"
                            Layout.fillWidth: true
                            visible: text !== ""
                            textFormat: Text.PlainText
                            text: LineBreaks.wrapped(page.values.reportMessage ?? "")
                            wrapMode: Text.Wrap
                            font.pixelSize: TextStyle.footnote
                            color: QVStyle.ink
                        }
                    }
                }
            }
        }

        // The recording bar, fixed at the bottom.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: bar.implicitHeight + 32
            color: QVStyle.paper
            ColumnLayout {
                id: bar
                x: PageColumn.left(parent.width) + 16
                y: 16
                width: PageColumn.width(parent.width) - 32
                spacing: 5
                Text {
                    objectName: "qvRecordStatus"
                    textFormat: Text.PlainText
                    text: page.values.statusLine ?? ""
                    font.pixelSize: TextStyle.caption
                    color: QVStyle.ink
                }
                Text {
                    objectName: "qvRecordFailure"
                    visible: text !== ""
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: LineBreaks.wrapped(page.values.recordFailure ?? "")
                    wrapMode: Text.Wrap
                    font.pixelSize: TextStyle.caption
                    color: QVStyle.bad
                }
                QVButton {
                    objectName: "qvRecordButton"
                    Layout.fillWidth: true
                    Layout.minimumHeight: 36
                    symbol: "record.circle"
                    text: page.values.recordTitle ?? ""
                    enabled: page.values.recordEnabled ?? false
                    onClicked: page.act("record")
                }
            }
        }
    }
}
