import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tabloom

// The ZR sign-in screen: brand, e-mail, code with its send button, the
// model's note and the sign-in button over the login glow.
Item {
    id: view
    objectName: "zrLoginView"
    focus: true

    PageModel {
        id: page
        name: "ZRLoginPage"
        Component.onCompleted: page.act("shown")
    }

    // The page says where the keyboard goes; the fields tell it when the user moves it.
    readonly property string wantedFocus: page.values.focus ?? ""
    onWantedFocusChanged: {
        if (wantedFocus === "email")
            emailField.input.forceActiveFocus();
        else if (wantedFocus === "code")
            codeField.input.forceActiveFocus();
        else
            view.forceActiveFocus();
    }

    ZRPageBackground {
        anchors.fill: parent
        glow: "login"
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: content.height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        // Dragging the page lets go of the keyboard.
        onMovementStarted: page.act("tapBackground")

        // A tap on the page, beside the controls, lets go of the keyboard.
        MouseArea {
            width: scroller.width
            height: Math.max(scroller.height, content.height)
            onClicked: page.act("tapBackground")
        }

        ColumnLayout {
            id: content
            x: PageColumn.left(scroller.width) + 20
            width: PageColumn.width(scroller.width) - 40
            height: Math.max(implicitHeight, scroller.height)
            spacing: 0

            ColumnLayout {
                objectName: "zrLoginBrand"
                Layout.fillWidth: true
                Layout.topMargin: 48
                spacing: 14
                Accessible.role: Accessible.StaticText
                Accessible.name: page.values.displayName ?? ""
                ZRBrandMark {
                    Layout.alignment: Qt.AlignHCenter
                    size: 92
                    glow: true
                }
                Text {
                    objectName: "zrLoginTitle"
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: LineBreaks.wrapped(page.values.displayName ?? "")
                    font: ZRTheme.font.pageTitle
                    color: ZRTheme.text
                }
            }

            ColumnLayout {
                id: form
                Layout.fillWidth: true
                Layout.topMargin: 40
                spacing: 18

                ZRBanner {
                    objectName: "zrLoginExpiredBanner"
                    visible: page.values.expiredBanner ?? false
                    tone: "warning"
                    title: "登录已过期"
                    detail: page.values.expiredDetail ?? ""
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        textFormat: Text.PlainText
                        text: "邮箱"
                        font: ZRTheme.font.aux
                        color: ZRTheme.textSecondary
                        Accessible.ignored: true
                    }
                    ZRField {
                        id: emailField
                        objectName: "zrLoginEmail"
                        prompt: "请输入邮箱"
                        invalid: page.values.emailInvalid ?? false
                        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        label: "邮箱"
                        onTextChanged: page.act("setEmail", [text])
                        onFocusedChanged: if (focused) page.act("focus", ["email"])
                        Connections {
                            target: emailField.input
                            function onAccepted() { page.act("submitEmail") }
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        textFormat: Text.PlainText
                        text: "验证码"
                        font: ZRTheme.font.aux
                        color: ZRTheme.textSecondary
                        Accessible.ignored: true
                    }
                    // Side by side where both fit, else the button under the field at full width.
                    GridLayout {
                        id: codeRow
                        readonly property bool narrow: form.width < 120 + 10 + 128
                        Layout.fillWidth: true
                        columns: narrow ? 1 : 2
                        rowSpacing: 10
                        columnSpacing: 10
                        ZRField {
                            id: codeField
                            objectName: "zrLoginCode"
                            Layout.minimumWidth: 120
                            prompt: "请输入验证码"
                            invalid: page.values.codeInvalid ?? false
                            letterSpacing: text === "" ? 0 : 2
                            inputMethodHints: Qt.ImhDigitsOnly
                            label: "验证码"
                            onTextChanged: page.act("setCode", [text])
                            onFocusedChanged: if (focused) page.act("focus", ["code"])
                            Connections {
                                target: codeField.input
                                function onAccepted() { page.act("login") }
                            }
                        }
                        ZRSecondaryButton {
                            objectName: "zrLoginSend"
                            Layout.minimumWidth: 128
                            Layout.fillWidth: codeRow.narrow
                            minimumHeight: 50
                            text: page.values.sendTitle ?? ""
                            tone: page.values.sendTone ?? ""
                            enabled: page.values.sendEnabled ?? false
                            onClicked: page.act("send")
                        }
                    }
                    ZRNote {
                        objectName: "zrLoginNote"
                        visible: (page.values.noteTone ?? "") !== ""
                        text: page.values.noteText ?? ""
                        tone: page.values.noteTone || "neutral"
                    }
                }

                ZRPrimaryButton {
                    id: submit
                    objectName: "zrLoginSubmit"
                    Layout.topMargin: 8
                    text: page.values.loginTitle ?? "登录"
                    busy: page.values.loggingIn ?? false
                    enabled: page.values.loginEnabled ?? false
                    onClicked: page.act("login")
                }

                Text {
                    objectName: "zrLoginHint"
                    Layout.fillWidth: true
                    visible: page.values.showHint ?? false
                    textFormat: Text.PlainText
                    text: LineBreaks.wrapped("请先点「发送验证码」，收到邮件后再填写登录")
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font: ZRTheme.font.micro
                    color: ZRTheme.textTertiary
                }
            }

            Item {
                Layout.fillHeight: true
                Layout.minimumHeight: 32
            }
            Text {
                objectName: "zrLoginVersion"
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 8
                textFormat: Text.PlainText
                text: page.values.versionLine ?? ""
                font: ZRTheme.font.micro
                color: ZRTheme.textTertiary
            }
        }
    }
}
