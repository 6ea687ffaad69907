import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tabloom

// The problem report: a description, the log day and the upload's
// progress and result; on mahjong platforms only a notice.
CardBox {
    id: card
    objectName: "logReportCard"
    required property var page
    readonly property bool busy: page.values.reportBusy ?? false

    RowLayout {
        Layout.fillWidth: true
        Icon { name: "square.and.arrow.up"; size: TextStyle.subheadline; color: "white" }
        Text {
            textFormat: Text.PlainText
            text: "日志上报"
            font.pixelSize: TextStyle.subheadline
            font.bold: true
            color: "white"
        }
        Item { Layout.fillWidth: true }
        Text {
            textFormat: Text.PlainText
            text: card.page.values.versionLine ?? ""
            font.pixelSize: TextStyle.caption2
            color: Theme.dim
        }
    }
    Text {
        visible: !(card.page.values.reportForm ?? true)
        textFormat: Text.PlainText
        text: "麻将暂不支持上报日志"
        font.pixelSize: TextStyle.caption
        color: Theme.dim
    }
    ColumnLayout {
        visible: card.page.values.reportForm ?? true
        Layout.fillWidth: true
        spacing: 10

        Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: LineBreaks.wrapped("遇到识别不准、没有建议等问题时,写一句发生了什么,把本机日志发给我们。")
            wrapMode: Text.Wrap
            font.pixelSize: TextStyle.caption
            color: Theme.dim
        }
        SupportLine {
            Layout.fillWidth: true
            before: card.page.values.supportBefore ?? ""
            linkText: card.page.values.supportLinkText ?? ""
            address: card.page.values.supportAddress ?? ""
            after: card.page.values.supportAfter ?? ""
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 76 + 12
            radius: 10
            color: Qt.rgba(1, 1, 1, 0.07)
            Text {
                x: 12
                y: 12
                visible: editor.text === ""
                textFormat: Text.PlainText
                text: "请描述问题、出现过程和大概时间"
                font.pixelSize: TextStyle.caption
                color: Qt.rgba(Theme.dim.r, Theme.dim.g, Theme.dim.b, 0.7)
            }
            TextArea {
                id: editor
                objectName: "logDescription"
                Accessible.name: "请描述问题、出现过程和大概时间"
                anchors.fill: parent
                leftPadding: 8
                rightPadding: 8
                topPadding: 6
                bottomPadding: 6
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.pixelSize: TextStyle.caption
                color: "white"
                background: null
                // The draft lives in the home page, so a card built anew shows it.
                text: card.page.values.logDescription ?? ""
                onTextChanged: if (text !== (card.page.values.logDescription ?? "")) card.page.act("setDescription", [text])
                // The model empties the draft after a successful upload.
                Connections {
                    target: card.page.values
                    function onValueChanged(key, value) {
                        if (key === "logDescription" && editor.text !== value)
                            editor.text = value;
                    }
                }
            }
        }
        LogDayPicker {
            enabled: !card.busy
            days: card.page.values.logDays ?? []
            labels: card.page.values.logDayLabels ?? []
            label: card.page.values.logDayLabel ?? "请选择"
            onChosen: day => card.page.act("chooseDay", [day])
            // The days are listed again each time the row is shown.
            onVisibleChanged: if (visible) card.page.act("listDays")
            Component.onCompleted: if (visible) card.page.act("listDays")
        }
        Text {
            objectName: "logReportMessage"
            visible: (card.page.values.reportMessage ?? "") !== ""
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: LineBreaks.wrapped(card.page.values.reportMessage ?? "")
            wrapMode: Text.Wrap
            font.pixelSize: TextStyle.caption2
            readonly property string tone: card.page.values.reportTone ?? "dim"
            color: tone === "ok" ? Theme.ok : tone === "bad" ? Theme.bad : Theme.dim
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            BrandButton {
                objectName: "logSubmit"
                Layout.minimumWidth: 92
                Layout.minimumHeight: 34
                text: card.page.values.submitTitle ?? ""
                font.pixelSize: TextStyle.subheadline
                font.bold: true
                busy: card.busy
                spinnerColor: "white"
                enabled: card.page.values.submitEnabled ?? false
                onClicked: card.page.act("submitReport")
            }
        }
    }
}
