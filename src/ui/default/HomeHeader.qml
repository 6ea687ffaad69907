import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tabloom

// The home page's header: brand, account with its copy button, compute
// balance with sign-out, and the expiry banner while the sign-in runs out.
Rectangle {
    id: header
    objectName: "homeHeader"
    required property var page
    signal copyRequested()

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 24
    radius: 14
    color: Theme.card

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            BrandMark { size: 40; Layout.preferredWidth: 40; Layout.preferredHeight: 40 }
            Text {
                objectName: "homeDisplayName"
                textFormat: Text.PlainText
                text: header.page.values.displayName ?? ""
                font.pixelSize: TextStyle.title3
                font.bold: true
                color: "white"
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                textFormat: Text.PlainText
                text: header.page.values.versionLine ?? ""
                font.pixelSize: TextStyle.caption2
                color: Theme.dim
            }
        }
        Rectangle {
            Layout.fillWidth: true
            height: 1
            color: Qt.rgba(1, 1, 1, 0.08)
        }
        // The expiry goes under the account where both no longer fit one line.
        GridLayout {
            id: accountRow
            Layout.fillWidth: true
            columns: width >= accountLine.implicitWidth + columnSpacing + Math.ceil(expiry.implicitWidth) ? 2 : 1
            columnSpacing: 8
            rowSpacing: 4
            RowLayout {
                id: accountLine
                Layout.fillWidth: true
                spacing: 8
                Icon {
                    id: accountIcon
                    name: "person.crop.circle.fill"
                    color: Theme.ok
                }
                Text {
                    id: account
                    objectName: "homeAccount"
                    // Laid out in whole pixels: a fraction short of its text would cut it.
                    readonly property real wholeWidth: Math.ceil(implicitWidth)
                    Layout.fillWidth: true
                    Layout.preferredWidth: wholeWidth
                    Layout.maximumWidth: wholeWidth
                    textFormat: Text.PlainText
                    text: header.page.values.accountText ?? ""
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: TextStyle.subheadline
                    font.bold: true
                    color: "white"
                }
                Chip {
                    id: copy
                    objectName: "homeCopy"
                    visible: header.page.values.showCopy ?? false
                    readonly property bool copied: header.page.values.emailCopied ?? false
                    symbol: copied ? "checkmark" : "doc.on.doc"
                    text: copied ? "已复制" : "复制"
                    foreground: copied ? Theme.ok : Theme.dim
                    fill: copied ? Qt.rgba(Theme.ok.r, Theme.ok.g, Theme.ok.b, 0.14) : Qt.rgba(1, 1, 1, 0.08)
                    Accessible.role: Accessible.Button
                    Accessible.name: copied ? "已复制邮箱" : "复制邮箱"
                    activeFocusOnTab: true
                    function accessiblePressAction() {
                        header.copyRequested();
                        header.page.act("copy");
                    }
                    TapHandler {
                        onTapped: {
                            header.copyRequested();
                            header.page.act("copy");
                        }
                    }
                }
                Item { Layout.fillWidth: true }
            }
            Text {
                id: expiry
                objectName: "homeExpiryLine"
                Layout.alignment: accountRow.columns === 2 ? Qt.AlignRight | Qt.AlignVCenter : Qt.AlignLeft
                Layout.leftMargin: accountRow.columns === 2 ? 0 : accountIcon.implicitWidth + 8
                textFormat: Text.PlainText
                text: header.page.values.expiryLine ?? ""
                font.pixelSize: TextStyle.caption2
                color: Theme.dim
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "homeCompute"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: header.page.values.computeLine ?? ""
                elide: Text.ElideRight
                font.pixelSize: TextStyle.caption
                font.bold: true
                color: Theme.busy
            }
            OutlineButton {
                objectName: "homeSignOut"
                text: "退出登录"
                tint: Theme.bad
                onClicked: header.page.act("signOut")
            }
        }
        Rectangle {
            objectName: "homeExpiry"
            visible: header.page.values.expiringSoon ?? false
            Layout.fillWidth: true
            implicitHeight: expiryRow.implicitHeight + 16
            radius: 10
            color: Qt.rgba(Theme.busy.r, Theme.busy.g, Theme.busy.b, 0.12)
            RowLayout {
                id: expiryRow
                x: 8
                y: 8
                width: parent.width - 16
                spacing: 8
                Icon { name: "exclamationmark.triangle.fill"; color: Theme.busy }
                Text {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: LineBreaks.wrapped(header.page.values.expiryNotice ?? "")
                    wrapMode: Text.Wrap
                    font.pixelSize: TextStyle.caption2
                    font.bold: true
                    color: Theme.busy
                }
                OutlineButton {
                    text: "重新登录"
                    tint: Theme.busy
                    prominent: true
                    onClicked: header.page.act("relogin")
                }
            }
        }
    }
}
