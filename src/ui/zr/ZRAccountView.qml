import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tabloom

// The ZR account page: who is signed in, the balance with its refresh, the
// sign-in expiry and signing out.
Item {
    id: view
    objectName: "zrAccountView"
    // The title for the bar of the stack this page is pushed on.
    readonly property string navigationTitle: "账号"

    PageModel {
        id: page
        name: "ZRAccountPage"
    }

    // Puts a text on the clipboard: Qt Quick has no clipboard of its own.
    TextEdit {
        id: clipboard
        visible: false
        textFormat: TextEdit.PlainText
        Accessible.ignored: true
        function put(value) {
            text = value;
            selectAll();
            copy();
        }
    }

    ZRPageBackground {
        anchors.fill: parent
        glow: "none"
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.implicitHeight + 8 + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: column
            x: PageColumn.left(scroller.width) + 20
            y: 8
            width: PageColumn.width(scroller.width) - 40
            spacing: 18

            Item {
                objectName: "zrIdentityCard"
                Layout.fillWidth: true
                implicitHeight: identity.implicitHeight + 28
                ZRRoundedFill {
                    anchors.fill: parent
                    radius: 16
                    color: ZRTheme.surface
                    strokeColor: ZRTheme.border
                    strokeWidth: 1
                }
                RowLayout {
                    id: identity
                    x: 16
                    y: 14
                    width: parent.width - 32
                    spacing: 12
                    Item {
                        objectName: "zrAccountAvatar"
                        Layout.preferredWidth: 44
                        Layout.preferredHeight: 44
                        Accessible.ignored: true
                        ZRRoundedFill {
                            anchors.fill: parent
                            radius: 22
                            gradient: ZRTheme.brandGradient
                        }
                        Text {
                            objectName: "zrAccountInitial"
                            anchors.centerIn: parent
                            textFormat: Text.PlainText
                            text: page.values.initial ?? ""
                            font.pixelSize: TextStyle.title3
                            font.bold: true
                            color: ZRTheme.bg
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            objectName: "zrAccountName"
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: page.values.displayName ?? ""
                            wrapMode: Text.WrapAnywhere
                            maximumLineCount: 3
                            elide: Text.ElideMiddle
                            font.pixelSize: ZRTheme.font.body.pixelSize
                            font.weight: Font.Medium
                            color: ZRTheme.text
                        }
                        Text {
                            objectName: "zrAccountIdentityLine"
                            textFormat: Text.PlainText
                            text: page.values.identityLine ?? ""
                            font: ZRTheme.font.micro
                            color: (page.values.emailCopied ?? false) ? ZRTheme.success : ZRTheme.textTertiary
                        }
                    }
                    Item {
                        objectName: "zrAccountCopy"
                        visible: page.values.showCopy ?? false
                        Layout.preferredWidth: 44
                        Layout.preferredHeight: 44
                        Accessible.role: Accessible.Button
                        Accessible.name: page.values.copyLabel ?? ""
                        ZRIcon {
                            anchors.centerIn: parent
                            name: page.values.copySymbol ?? ""
                            size: ZRTheme.font.body.pixelSize
                            color: (page.values.emailCopied ?? false) ? ZRTheme.success : ZRTheme.textSecondary
                        }
                        activeFocusOnTab: true
                        function accessiblePressAction() {
                            clipboard.put(page.values.displayName ?? "");
                            page.act("copy");
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: {
                                clipboard.put(page.values.displayName ?? "");
                                page.act("copy");
                            }
                        }
                    }
                }
            }

            Item {
                objectName: "zrBalanceCard"
                Layout.fillWidth: true
                implicitHeight: balance.implicitHeight + 36
                ZRRoundedFill {
                    anchors.fill: parent
                    radius: 16
                    gradient: ZRTheme.balanceGradient
                }
                ZRRoundedFill {
                    anchors.fill: parent
                    radius: 16
                    strokeColor: ZRTheme.border
                    strokeWidth: 1
                }
                ColumnLayout {
                    id: balance
                    x: 16
                    y: 18
                    width: parent.width - 32
                    spacing: 14
                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            textFormat: Text.PlainText
                            text: "算力余额"
                            font: ZRTheme.font.aux
                            color: ZRTheme.textSecondary
                        }
                        Item { Layout.fillWidth: true }
                        Item {
                            objectName: "zrBalanceRefresh"
                            readonly property bool refreshing: page.values.refreshing ?? false
                            Layout.preferredWidth: Math.max(44, refreshRow.implicitWidth)
                            Layout.preferredHeight: 44
                            enabled: !refreshing
                            Accessible.role: Accessible.Button
                            Accessible.name: page.values.refreshLabel ?? ""
                            RowLayout {
                                id: refreshRow
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 6
                                Spinner {
                                    running: parent.parent.refreshing
                                    size: 16
                                    color: ZRTheme.textSecondary
                                }
                                ZRIcon {
                                    visible: !parent.parent.refreshing
                                    name: "arrow.clockwise"
                                    size: ZRTheme.font.aux.pixelSize
                                    color: ZRTheme.textSecondary
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    text: page.values.refreshTitle ?? ""
                                    font: ZRTheme.font.aux
                                    color: ZRTheme.textSecondary
                                }
                            }
                            activeFocusOnTab: true
                            function accessiblePressAction() { page.act("refresh") }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: page.act("refresh")
                            }
                        }
                    }
                    Text {
                        objectName: "zrBalance"
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: page.values.balance ?? ""
                        // Shrinks to 0.6 of its size on one line before it is cut.
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: Math.round(TextStyle.largeTitle * 0.6)
                        font.pixelSize: TextStyle.largeTitle
                        font.bold: true
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: ZRTheme.text
                        Accessible.role: Accessible.StaticText
                        Accessible.name: page.values.balanceLabel ?? ""
                    }
                    ZRNote {
                        objectName: "zrBalanceFailed"
                        visible: (page.values.refreshFailedNote ?? "") !== ""
                        text: page.values.refreshFailedNote ?? ""
                        tone: "warning"
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 1
                        color: ZRTheme.alpha(ZRTheme.border, 0.8)
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "登录有效期 " + (page.values.expiryValue ?? "")
                        Text {
                            textFormat: Text.PlainText
                            text: "登录有效期"
                            font: ZRTheme.font.bodySmall
                            color: ZRTheme.textSecondary
                        }
                        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                        Text {
                            objectName: "zrExpiryValue"
                            textFormat: Text.PlainText
                            text: page.values.expiryValue ?? ""
                            horizontalAlignment: Text.AlignRight
                            font: ZRTheme.font.bodySmall
                            color: ZRTheme.text
                        }
                    }
                }
            }

            ZRBanner {
                objectName: "zrExpiryBanner"
                visible: page.values.showExpiryBanner ?? false
                tone: page.values.expiryTone ?? "warning"
                symbol: "clock"
                title: page.values.expiryNotice ?? ""
                ZRSecondaryButton {
                    Layout.topMargin: 4
                    text: "重新登录"
                    tone: page.values.expiryTone ?? "warning"
                    minimumHeight: 36
                    onClicked: page.act("relogin")
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                ZRSecondaryButton {
                    objectName: "zrSignOut"
                    text: "退出登录"
                    tone: "error"
                    fullWidth: true
                    minimumHeight: 50
                    onClicked: page.act("signOut")
                }
                Text {
                    objectName: "zrSignOutWarning"
                    Layout.fillWidth: true
                    visible: page.values.broadcasting ?? false
                    textFormat: Text.PlainText
                    text: LineBreaks.wrapped("正在录屏：退出后云识别立即断开，系统录屏需要你在控制中心或屏幕顶部的录屏标识里停止。")
                    wrapMode: Text.Wrap
                    font: ZRTheme.font.micro
                    color: ZRTheme.textSecondary
                }
            }
        }
    }
}
