import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tabloom

// The ZR page of one game: banners, platform, table setup, recording and
// floating-window steps, the first-use guide, the game's settings and the
// report entry, over a bottom bar that starts and stops the recording.
Item {
    id: view
    objectName: "zrGamePageView"

    // The home screen's starter, shared by every record button and picker.
    required property PageModel starter
    property string gameID
    // "guide" or "feedback": scrolled to once the page is shown.
    property string scrollTarget
    // The title for the bar of the stack this page is pushed on.
    readonly property string navigationTitle: page.values.title ?? ""
    // A route to push on the home screen's stack, by its key ("feedback").
    signal pushRoute(string route)

    PageModel {
        id: page
        name: "ZRGamePage"
        arguments: ({ "gameID": view.gameID, "scrollTarget": view.scrollTarget })
        Component.onCompleted: page.act("appeared")
    }

    readonly property int scrollSerial: page.values.scrollSerial ?? 0
    onScrollSerialChanged: {
        const target = page.values.scrollRequest === "guide" ? guideLoader.item
                     : page.values.scrollRequest === "feedback" ? feedbackEntry : null;
        if (!target || !target.visible)
            return;
        const middle = target.mapToItem(column, 0, 0).y + column.y + target.height / 2;
        scroller.contentY = Math.max(0, Math.min(middle - scroller.height / 2, scroller.contentHeight - scroller.height));
    }

    ZRPageBackground {
        anchors.fill: parent
        glow: "none"
    }

    Flickable {
        id: scroller
        objectName: "zrGameScroll"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: actionBar.top
        contentHeight: column.implicitHeight + 8 + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: column
            x: PageColumn.left(scroller.width) + 20
            y: 8
            width: PageColumn.width(scroller.width) - 40
            spacing: 16

            ZRStatusBanners {}

            Loader {
                Layout.fillWidth: true
                active: page.values.gameOpen ?? false
                visible: active
                sourceComponent: ZRPlatformCardView { gameID: view.gameID }
            }

            ZRCard {
                id: setupCard
                objectName: "zrSetupCard"
                Layout.fillWidth: true
                visible: page.values.showSetup ?? false

                RowLayout {
                    Layout.fillWidth: true
                    ZRCardTitle { title: "识别环境"; symbol: "checkmark.shield" }
                    Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                    ZRSecondaryButton {
                        objectName: "zrShowExample"
                        text: "查看示例"
                        symbol: "photo"
                        tone: "info"
                        minimumHeight: 36
                        onClicked: page.act("showExample")
                    }
                }
                ZRTag {
                    text: page.values.setupTag ?? ""
                    tone: "info"
                    symbol: "list.bullet"
                }
                Text {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: LineBreaks.wrapped(page.values.setupIntro ?? "")
                    wrapMode: Text.Wrap
                    font: ZRTheme.font.aux
                    color: ZRTheme.textSecondary
                }
                Repeater {
                    model: page.values.requirementTitles ?? []
                    delegate: RowLayout {
                        required property int index
                        required property string modelData
                        Layout.fillWidth: true
                        spacing: 10
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData + "，" + ((page.values.requirementDetails ?? [])[index] ?? "")
                        ZRIcon {
                            Layout.alignment: Qt.AlignTop
                            firstLineOf: requirementTitle
                            name: "checkmark.circle"
                            size: ZRTheme.font.bodySmall.pixelSize
                            color: ZRTheme.accent
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                id: requirementTitle
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                text: LineBreaks.wrapped(modelData)
                                wrapMode: Text.Wrap
                                font.pixelSize: ZRTheme.font.bodySmall.pixelSize
                                font.weight: Font.Medium
                                color: ZRTheme.text
                            }
                            Text {
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                text: LineBreaks.wrapped((page.values.requirementDetails ?? [])[index] ?? "")
                                wrapMode: Text.Wrap
                                font: ZRTheme.font.micro
                                color: ZRTheme.textSecondary
                            }
                        }
                    }
                }
            }

            ZRCard {
                objectName: "zrControlCard"
                Layout.fillWidth: true

                ZRCardTitle { title: "录屏与悬浮窗"; symbol: "record.circle" }
                ZRStepRow {
                    number: 1
                    done: page.values.step1Done ?? false
                    title: page.values.step1Title ?? ""
                    hint: page.values.step1Hint ?? ""
                    ZRTag {
                        text: page.values.step1Tag ?? ""
                        tone: page.values.step1TagTone ?? "neutral"
                        symbol: "record.circle"
                    }
                }
                ZRDivider {}
                ZRStepRow {
                    number: 2
                    title: page.values.step2Title ?? ""
                    hint: page.values.step2Hint ?? ""
                }
                ZRDivider {}
                ZRStepRow {
                    number: 3
                    done: page.values.step3Done ?? false
                    title: page.values.step3Title ?? ""
                    hint: page.values.step3Hint ?? ""
                    ZRSecondaryButton {
                        objectName: "zrPipToggle"
                        text: page.values.pipButtonText ?? ""
                        tone: page.values.pipButtonTone ?? ""
                        minimumHeight: 36
                        Accessible.name: page.values.pipButtonLabel ?? ""
                        onClicked: page.act("toggleOverlay")
                    }
                }
                RowLayout {
                    spacing: 8
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "云识别，" + (page.values.connectionText ?? "")
                    Text {
                        textFormat: Text.PlainText
                        text: "云识别"
                        font: ZRTheme.font.aux
                        color: ZRTheme.textSecondary
                    }
                    ZRTag {
                        text: page.values.connectionText ?? ""
                        tone: page.values.connectionTone ?? "neutral"
                        symbol: page.values.connectionSymbol ?? ""
                    }
                }
                Loader {
                    Layout.fillWidth: true
                    active: view.starter.values.needsManualTap ?? false
                    visible: active
                    sourceComponent: ZRBroadcastManualRow { starter: view.starter }
                }
            }

            Loader {
                id: guideLoader
                objectName: "zrGuide"
                Layout.fillWidth: true
                readonly property string guide: page.values.guide ?? ""
                active: guide !== ""
                visible: active
                sourceComponent: guide === "strip" ? stripGuide : blockGuide
            }

            Loader {
                Layout.fillWidth: true
                active: page.values.showAdviceModel ?? false
                visible: active
                sourceComponent: ZRAdviceModelCardView {}
            }
            Loader {
                Layout.fillWidth: true
                active: page.values.showPineapple ?? false
                visible: active
                sourceComponent: ZRPineappleSettingsCardView {}
            }
            Loader {
                Layout.fillWidth: true
                active: page.values.showSquid ?? false
                visible: active
                sourceComponent: ZRSquidSettingsCardView {}
            }

            ZRListGroup {
                id: feedbackEntry
                objectName: "zrFeedbackEntry"
                ZRListRow {
                    title: "日志上报"
                    symbol: "square.and.arrow.up"
                    showsChevron: true
                    Accessible.role: Accessible.Button
                    Accessible.name: "日志上报"
                    onTapped: view.pushRoute("feedback")
                }
            }
        }
    }

    Component {
        id: blockGuide
        ZRCard {
            objectName: "zrPipGuideCard"
            highlighted: true
            ZRCardTitle { title: page.values.guideTitle ?? ""; symbol: "sparkles" }
            ZRStepRow {
                number: 1
                done: page.values.pinchDone ?? false
                title: (page.values.guideStepTitles ?? [])[0] ?? ""
                hint: (page.values.guideStepHints ?? [])[0] ?? ""
                ZRTag {
                    text: page.values.pinchTag ?? ""
                    tone: page.values.pinchTagTone ?? "neutral"
                    symbol: page.values.pinchTagSymbol ?? ""
                }
            }
            ZRStepRow {
                number: 2
                title: (page.values.guideStepTitles ?? [])[1] ?? ""
                hint: (page.values.guideStepHints ?? [])[1] ?? ""
                ZRSecondaryButton {
                    text: "放好了"
                    tone: "info"
                    minimumHeight: 36
                    onClicked: page.act("finishGuide")
                }
            }
            Text {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: LineBreaks.wrapped(page.values.guideFooter ?? "")
                wrapMode: Text.Wrap
                font: ZRTheme.font.micro
                color: ZRTheme.textTertiary
            }
        }
    }
    Component {
        id: stripGuide
        ZRCard {
            objectName: "zrPipStripGuideCard"
            highlighted: true
            ZRCardTitle { title: page.values.guideTitle ?? ""; symbol: "sparkles" }
            ZRStepRow {
                number: 1
                title: (page.values.guideStepTitles ?? [])[0] ?? ""
                hint: (page.values.guideStepHints ?? [])[0] ?? ""
                ZRSecondaryButton {
                    text: "放好了"
                    tone: "info"
                    minimumHeight: 36
                    onClicked: page.act("finishStripGuide")
                }
            }
            Text {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: LineBreaks.wrapped(page.values.guideFooter ?? "")
                wrapMode: Text.Wrap
                font: ZRTheme.font.micro
                color: ZRTheme.textTertiary
            }
        }
    }

    // The bottom bar: the platform and run state, and the one record button.
    Rectangle {
        id: actionBar
        objectName: "zrActionBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: barRow.implicitHeight + 24 + 1
        color: ZRTheme.bg

        ZRDivider {
            anchors.top: parent.top
            width: parent.width
        }
        GridLayout {
            id: barRow
            // Side by side while the summary and a 148-point button fit.
            readonly property bool narrow: width < summary.implicitWidth + 12 + 148
            x: PageColumn.left(actionBar.width) + 20
            y: 13
            width: PageColumn.width(actionBar.width) - 40
            columns: narrow ? 1 : 3
            rowSpacing: 8
            columnSpacing: 12

            // Over the whole bar, where the record button is seen at any scroll.
            Text {
                objectName: "zrGameRecordFailure"
                visible: text !== ""
                Layout.fillWidth: true
                Layout.columnSpan: barRow.columns
                textFormat: Text.PlainText
                text: LineBreaks.wrapped(page.values.recordFailure ?? "")
                wrapMode: Text.Wrap
                font: ZRTheme.font.aux
                color: ZRTheme.error
            }
            ColumnLayout {
                id: summary
                objectName: "zrActionSummary"
                Layout.fillWidth: barRow.narrow
                spacing: 4
                Accessible.role: Accessible.StaticText
                Accessible.name: (page.values.summaryLine ?? "") + "，" + (page.values.connectionText ?? "")
                Text {
                    objectName: "zrActionSummaryLine"
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: LineBreaks.wrapped(page.values.summaryLine ?? "")
                    wrapMode: Text.Wrap
                    font.pixelSize: ZRTheme.font.bodySmall.pixelSize
                    font.weight: Font.DemiBold
                    color: ZRTheme.text
                }
                RowLayout {
                    spacing: 4
                    readonly property color toneColor: ZRTone.color(page.values.connectionTone ?? "neutral")
                    ZRIcon {
                        name: page.values.connectionSymbol ?? ""
                        size: ZRTheme.font.micro.pixelSize
                        color: parent.toneColor
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: page.values.connectionText ?? ""
                        font: ZRTheme.font.micro
                        color: parent.toneColor
                    }
                }
            }
            Item {
                visible: !barRow.narrow
                Layout.fillWidth: true
            }
            Loader {
                objectName: "zrActionButton"
                Layout.preferredWidth: barRow.narrow ? -1 : 148
                Layout.fillWidth: barRow.narrow
                sourceComponent: (page.values.broadcasting ?? false) ? stopButton : startButton
            }
        }
    }
    Component {
        id: startButton
        ZRPrimaryButton {
            id: start
            objectName: "zrStartRecording"
            text: page.values.actionText ?? ""
            symbol: page.values.actionSymbol ?? ""
            onClicked: view.starter.act("raise")
        }
    }
    Component {
        id: stopButton
        ZRSecondaryButton {
            id: stop
            objectName: "zrStopRecording"
            text: page.values.actionText ?? ""
            tone: "error"
            fullWidth: true
            minimumHeight: 50
            symbol: page.values.actionSymbol ?? ""
            onClicked: view.starter.act("raise")
        }
    }

    // Over the navigation bar, like any sheet; built anew for the platform of the moment.
    ZRSheetPopup {
        objectName: "zrExampleSheet"
        visible: page.values.showExample ?? false
        onClosed: page.act("dismissExample")
        contentItem: Loader {
            active: page.values.showExample ?? false
            sourceComponent: ZRDisplayProfileExampleSheet {
                platform: page.values.platform ?? ""
                onDone: page.act("dismissExample")
            }
        }
    }
}
