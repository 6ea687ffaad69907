import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tabloom

// The default sign-in page: e-mail, code, the two buttons and the model's
// message, in one rounded panel over the page background.
Rectangle {
    id: view
    objectName: "loginView"
    color: Theme.bg

    PageModel {
        id: page
        name: "LoginPage"
        Component.onCompleted: page.act("shown")
    }

    // The page moves the keyboard on to the code; the fields tell it when the user moves it.
    readonly property string wantedFocus: page.values.focus ?? ""
    onWantedFocusChanged: if (wantedFocus === "code") codeField.forceActiveFocus(Qt.TabFocusReason)

    Flickable {
        anchors.fill: parent
        contentHeight: panel.height + 72
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Rectangle {
            id: panel
            x: PageColumn.left(view.width) + 22
            y: 36
            width: PageColumn.width(view.width) - 44
            height: column.implicitHeight
            radius: 24
            color: Theme.card
            clip: true

            ColumnLayout {
                id: column
                width: parent.width
                spacing: 0

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: header.implicitHeight + 48
                    color: Theme.felt
                    radius: 24
                    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 24; color: Theme.felt }
                    ColumnLayout {
                        id: header
                        anchors.centerIn: parent
                        width: parent.width - 44
                        spacing: 8
                        BrandMark { size: 72; Layout.preferredWidth: 72; Layout.preferredHeight: 72; Layout.alignment: Qt.AlignHCenter }
                        Text {
                            objectName: "loginTitle"
                            Layout.alignment: Qt.AlignHCenter
                            textFormat: Text.PlainText
                            text: page.values.displayName ?? ""
                            font.pixelSize: 28
                            font.weight: Font.Black
                            color: Theme.text
                        }
                        Text {
                            objectName: "loginSubtitle"
                            Layout.alignment: Qt.AlignHCenter
                            textFormat: Text.PlainText
                            text: page.values.subtitle ?? ""
                            font.pixelSize: TextStyle.subheadline
                            color: page.values.subtitleExpired ? Theme.busy : Theme.dim
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 22
                    spacing: 14

                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: emailRow.implicitHeight + 26
                        radius: 12
                        color: Qt.rgba(1, 1, 1, 0.07)
                        RowLayout {
                            id: emailRow
                            anchors.fill: parent
                            anchors.margins: 13
                            spacing: 10
                            Icon { name: "envelope"; color: Theme.accent }
                            TextField {
                                id: emailField
                                objectName: "loginEmail"
                                Layout.fillWidth: true
                                placeholderText: "邮箱"
                                Accessible.name: placeholderText
                                placeholderTextColor: Theme.dim
                                color: Theme.text
                                background: null
                                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                                onTextChanged: page.act("setEmail", [text])
                                onActiveFocusChanged: if (activeFocus) page.act("focus", ["email"])
                                onAccepted: page.act("submitEmail")
                            }
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: codeRow.implicitHeight + 26
                            radius: 12
                            color: Qt.rgba(1, 1, 1, 0.07)
                            RowLayout {
                                id: codeRow
                                anchors.fill: parent
                                anchors.margins: 13
                                spacing: 10
                                Icon { name: "lock"; color: Theme.accent }
                                TextField {
                                    id: codeField
                                    objectName: "loginCode"
                                    Layout.fillWidth: true
                                    placeholderText: "验证码"
                                    Accessible.name: placeholderText
                                    placeholderTextColor: Theme.dim
                                    color: Theme.text
                                    background: null
                                    inputMethodHints: Qt.ImhDigitsOnly
                                    onTextChanged: page.act("setCode", [text])
                                    onActiveFocusChanged: if (activeFocus) page.act("focus", ["code"])
                                    onAccepted: page.act("login")
                                }
                            }
                        }
                        BrandButton {
                            objectName: "loginSendCode"
                            Layout.minimumHeight: 52
                            text: page.values.sendTitle ?? ""
                            font.pixelSize: TextStyle.caption
                            font.bold: true
                            enabled: page.values.sendEnabled ?? false
                            onClicked: page.act("sendCode")
                        }
                    }

                    Text {
                        objectName: "loginMessage"
                        Layout.fillWidth: true
                        visible: page.values.showMessage ?? false
                        textFormat: Text.PlainText
                        text: LineBreaks.wrapped(page.values.message ?? "")
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: TextStyle.caption
                        color: page.values.messageOK ? Theme.ok : Theme.bad
                    }

                    BrandButton {
                        objectName: "loginSubmit"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 50
                        text: "登录"
                        font.pixelSize: TextStyle.headline
                        font.bold: true
                        busy: page.values.busy ?? false
                        enabled: page.values.loginEnabled ?? false
                        onClicked: page.act("login")
                    }

                    Text {
                        objectName: "loginHint"
                        Layout.fillWidth: true
                        visible: page.values.showHint ?? false
                        textFormat: Text.PlainText
                        text: LineBreaks.wrapped("请先点「发送验证码」,收到邮件后再填写登录")
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: TextStyle.caption2
                        color: Theme.dim
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        textFormat: Text.PlainText
                        text: page.values.versionLine ?? ""
                        font.pixelSize: TextStyle.caption2
                        color: Theme.dim
                    }
                }
            }
        }
    }
}
