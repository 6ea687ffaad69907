import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Tabloom

// The game page's platform card: one row per platform, a tap switches.
ZRCard {
    id: card
    objectName: "zrPlatformCard"

    // The game whose platforms the card lists.
    property string gameID

    PageModel {
        id: page
        name: "ZRPlatformCardPage"
        arguments: ({ "gameID": card.gameID })
    }
    readonly property var keys: page.values.rowKeys ?? []

    ZRCardTitle {
        title: "游戏平台"
        symbol: "square.stack.3d.up"
    }
    Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(page.values.subtitle ?? "")
        wrapMode: Text.Wrap
        font: ZRTheme.font.aux
        color: ZRTheme.textSecondary
    }
    Repeater {
        model: card.keys
        delegate: Item {
            id: row
            required property int index
            required property string modelData
            readonly property bool on: modelData === (page.values.onKey ?? "")
            readonly property bool locked: (page.values.lockedKeys ?? []).indexOf(modelData) >= 0
            readonly property string status: (page.values.rowStatuses ?? [])[index] ?? ""
            // Narrow: the status goes under the title.
            readonly property bool narrow: card.width < 300

            objectName: "zrPlatformRow_" + modelData
            Layout.fillWidth: true
            implicitHeight: Math.max(60, content.implicitHeight + 20)
            enabled: !locked
            opacity: locked ? 0.5 : 1
            Accessible.role: Accessible.Button
            Accessible.name: (page.values.rowLabels ?? [])[index] ?? ""

            ZRRoundedFill {
                anchors.fill: parent
                radius: 12
                color: row.on ? ZRTheme.raised : ZRTheme.surface
                strokeColor: row.on ? ZRTheme.alpha(ZRTheme.accent, 0.75) : ZRTheme.border
                strokeWidth: row.on ? 1.5 : 1
                // The software path draws no shader effect: there the row goes without its glow.
                layer.enabled: row.on && GraphicsInfo.api !== GraphicsInfo.Software
                layer.effect: Glow {
                    color: ZRTheme.alpha(ZRTheme.accent, 0.18)
                    radius: 10
                    samples: 21
                    transparentBorder: true
                }
            }
            GridLayout {
                id: content
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                anchors.topMargin: 10
                anchors.bottomMargin: 10
                columns: row.narrow ? 2 : 3
                columnSpacing: 12
                rowSpacing: 8

                Rectangle {
                    Layout.rowSpan: row.narrow ? 2 : 1
                    Layout.alignment: row.narrow ? Qt.AlignTop : Qt.AlignVCenter
                    implicitWidth: 36
                    implicitHeight: 36
                    radius: 10
                    color: ZRTheme.raised
                    Accessible.ignored: true
                    ZRRoundedFill {
                        anchors.fill: parent
                        radius: 10
                        visible: row.on
                        gradient: ZRTheme.brandGradient
                    }
                    Text {
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        text: (page.values.rowMarks ?? [])[row.index] ?? ""
                        font.pixelSize: TextStyle.headline
                        font.bold: true
                        color: row.on ? ZRTheme.bg : ZRTheme.textSecondary
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: LineBreaks.wrapped((page.values.rowTitles ?? [])[row.index] ?? "")
                        wrapMode: Text.Wrap
                        font.pixelSize: ZRTheme.font.body.pixelSize
                        font.weight: Font.DemiBold
                        color: ZRTheme.text
                    }
                    Text {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: LineBreaks.wrapped("云端识别 · 已就绪")
                        wrapMode: Text.Wrap
                        font: ZRTheme.font.micro
                        color: ZRTheme.textSecondary
                    }
                }
                Loader {
                    Layout.alignment: row.narrow ? Qt.AlignLeft : (Qt.AlignRight | Qt.AlignVCenter)
                    sourceComponent: row.status === "binding" ? binding
                                   : row.status === "bindingFailed" ? failedTag
                                   : row.status === "inUse" ? inUseTag
                                   : row.status === "locked" ? lockImage : switchCapsule
                }
            }
            activeFocusOnTab: true
            function accessiblePressAction() { page.act("switch", [row.modelData]) }
            MouseArea {
                anchors.fill: parent
                onClicked: page.act("switch", [row.modelData])
            }
        }
    }
    RowLayout {
        objectName: "zrPlatformLockNote"
        Layout.fillWidth: true
        visible: (page.values.lockNote ?? "") !== ""
        spacing: 4
        ZRIcon {
            Layout.alignment: Qt.AlignTop
            firstLineOf: lockNote
            name: "lock"
            size: ZRTheme.font.micro.pixelSize
            color: ZRTheme.textSecondary
        }
        Text {
            id: lockNote
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: LineBreaks.wrapped(page.values.lockNote ?? "")
            wrapMode: Text.Wrap
            font: ZRTheme.font.micro
            color: ZRTheme.textSecondary
        }
    }
    ZRBanner {
        visible: (page.values.bindingErrorTitle ?? "") !== ""
        tone: "error"
        symbol: "link"
        title: page.values.bindingErrorTitle ?? ""
        detail: page.values.bindingErrorDetail ?? ""
    }

    Component {
        id: binding
        RowLayout {
            spacing: 6
            Spinner {
                objectName: "zrBindingProgress"
                running: true
                size: 16
                color: ZRTheme.accent
            }
            Text {
                textFormat: Text.PlainText
                text: "绑定中"
                font.pixelSize: ZRTheme.font.aux.pixelSize
                font.weight: Font.Medium
                color: ZRTheme.accent
            }
        }
    }
    Component {
        id: failedTag
        ZRTag { text: "绑定失败"; tone: "error" }
    }
    Component {
        id: inUseTag
        ZRTag { text: "使用中"; tone: "info"; symbol: page.values.inUseSymbol ?? "checkmark" }
    }
    Component {
        id: lockImage
        ZRIcon { name: "lock"; color: ZRTheme.textTertiary }
    }
    Component {
        id: switchCapsule
        Rectangle {
            implicitWidth: switchText.implicitWidth + 24
            implicitHeight: switchText.implicitHeight + 10
            radius: height / 2
            color: ZRTheme.raised
            border.color: ZRTheme.border
            border.width: 1
            Text {
                id: switchText
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: "切换"
                font.pixelSize: ZRTheme.font.aux.pixelSize
                font.weight: Font.Medium
                color: ZRTheme.textSecondary
            }
        }
    }
}
