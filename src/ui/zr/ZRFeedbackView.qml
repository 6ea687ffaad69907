import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tabloom

// The problem report: a description, the day whose log goes with it, the
// upload's progress and outcome. The draft and the day belong to the home
// page (`navigation`), so they outlive this page.
Item {
    id: view
    objectName: "zrFeedbackView"
    required property PageModel navigation
    // The title for the navigation bar of the stack this page is pushed on.
    readonly property string navigationTitle: "日志上报"
    readonly property bool busy: navigation.values.reportBusy ?? false
    readonly property string result: navigation.values.reportResult ?? ""

    Component.onCompleted: navigation.act("reportAppeared", [])

    ZRPageBackground {
        anchors.fill: parent
        glow: "none"
    }
    Flickable {
        id: scroll
        anchors.fill: parent
        contentHeight: form.implicitHeight + 12 + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        onMovementStarted: editor.focus = false
        // A tap beside the editor ends the editing.
        TapHandler { onTapped: editor.focus = false }

        ColumnLayout {
            id: form
            x: PageColumn.left(scroll.width) + 20
            y: 12
            width: PageColumn.width(scroll.width) - 40
            spacing: 16

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                Caption { text: LineBreaks.wrapped("问题描述") }
                Item {
                    Layout.fillWidth: true
                    implicitHeight: Math.max(112, editor.implicitHeight) + 8

                    Rectangle {
                        anchors.fill: parent
                        radius: 12
                        color: ZRTheme.surface
                    }
                    Text {
                        objectName: "zrReportPlaceholder"
                        visible: view.navigation.values.showPlaceholder ?? true
                        x: 14
                        y: 12
                        width: parent.width - 28
                        textFormat: Text.PlainText
                        text: LineBreaks.wrapped("遇到识别不准、没有建议等问题时，写一句发生了什么、出现过程和大概时间")
                        wrapMode: Text.Wrap
                        font: ZRTheme.font.bodySmall
                        color: ZRTheme.textTertiary
                        Accessible.ignored: true
                    }
                    TextArea {
                        id: editor
                        objectName: "zrReportDescription"
                        anchors.fill: parent
                        anchors.leftMargin: 9
                        anchors.rightMargin: 9
                        anchors.topMargin: 4
                        anchors.bottomMargin: 4
                        leftPadding: 5
                        rightPadding: 5
                        topPadding: 8
                        bottomPadding: 8
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        font: ZRTheme.font.bodySmall
                        color: ZRTheme.text
                        selectionColor: ZRTheme.alpha(ZRTheme.accent, 0.4)
                        selectedTextColor: ZRTheme.text
                        background: null
                        Accessible.name: "问题描述"
                        text: view.navigation.values.logDescription ?? ""
                        onTextChanged: if (text !== (view.navigation.values.logDescription ?? ""))
                                           view.navigation.act("setDescription", [text])
                        // The home page empties the draft after a successful upload.
                        Connections {
                            target: view.navigation.values
                            function onValueChanged(key, value) {
                                if (key === "logDescription" && editor.text !== value)
                                    editor.text = value;
                            }
                        }
                    }
                    Rectangle {
                        objectName: "zrReportOutline"
                        anchors.fill: parent
                        radius: 12
                        color: "transparent"
                        border.color: editor.activeFocus ? ZRTheme.accent : ZRTheme.border
                        border.width: editor.activeFocus ? 1.5 : 1
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                Caption { text: LineBreaks.wrapped("附带日志") }
                Item {
                    objectName: "zrLogDayRow"
                    Layout.fillWidth: true
                    implicitHeight: Math.max(50, dayRow.implicitHeight)
                    Rectangle {
                        anchors.fill: parent
                        radius: 12
                        color: ZRTheme.surface
                        border.color: ZRTheme.border
                        border.width: 1
                    }
                    RowLayout {
                        id: dayRow
                        x: 14
                        width: parent.width - 28
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 10
                        ZRIcon {
                            objectName: "zrLogDayIcon"
                            name: "calendar"
                            size: ZRTheme.font.body.pixelSize
                            color: ZRTheme.textSecondary
                        }
                        LogDayPicker {
                            id: dayPicker
                            theme: ZRSkin
                            enabled: !view.busy
                            days: view.navigation.values.logDays ?? []
                            labels: view.navigation.values.logDayLabels ?? []
                            label: view.navigation.values.logDayLabel ?? "请选择"
                            dim: ZRTheme.textSecondary
                            tint: ZRTheme.link
                            onChosen: day => view.navigation.act("chooseDay", [day])
                        }
                    }
                    // The row is drawn as one field: a press anywhere on it opens
                    // the menu. Over the parts, so that one press opens it once.
                    MouseArea {
                        anchors.fill: parent
                        enabled: dayPicker.enabled
                        cursorShape: Qt.PointingHandCursor
                        onClicked: dayPicker.openMenu()
                    }
                }
                Text {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: LineBreaks.wrapped("会上传所选日期的整份 App 运行日志，描述末尾附最近一次会话号。")
                    wrapMode: Text.Wrap
                    font: ZRTheme.font.micro
                    color: ZRTheme.textTertiary
                }
            }

            Item {
                objectName: "zrReportProgress"
                visible: view.result === "progress"
                Layout.fillWidth: true
                implicitHeight: progressRow.implicitHeight + 24
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: ZRTheme.alpha(ZRTheme.accent, 0.08)
                }
                RowLayout {
                    id: progressRow
                    x: 14
                    width: parent.width - 28
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    Spinner {
                        objectName: "zrReportSpinner"
                        running: view.busy
                        color: ZRTheme.accent
                    }
                    Text {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: "正在上传日志…"
                        font: ZRTheme.font.aux
                        color: ZRTheme.textSecondary
                    }
                }
            }
            ZRBanner {
                objectName: "zrReportResult"
                visible: view.result === "success" || view.result === "error"
                Layout.fillWidth: true
                tone: view.result === "success" ? "success" : "error"
                title: view.navigation.values.reportMessage ?? ""
                detail: view.navigation.values.reportDetail ?? ""
            }
            ZRPrimaryButton {
                objectName: "zrReportSubmit"
                enabled: view.navigation.values.submitEnabled ?? false
                busy: view.busy
                text: view.navigation.values.submitTitle ?? "上报日志"
                onClicked: {
                    editor.focus = false;
                    view.navigation.act("submitReport", []);
                }
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: view.navigation.values.reportFooter ?? ""
                font: ZRTheme.font.micro
                color: ZRTheme.textTertiary
            }
        }
    }

    component Caption: Text {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: ZRTheme.font.aux
        color: ZRTheme.textSecondary
        Accessible.ignored: true
    }
}
