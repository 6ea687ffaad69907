import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tabloom

// The QV sign-in page: hero, e-mail and code fields, the send and sign-in
// buttons and the model's message line, on paper.
Rectangle {
    id: view
    objectName: "qvLoginView"
    color: QVStyle.paper

    PageModel {
        id: page
        name: "QVLoginPage"
        Component.onCompleted: page.act("shown")
    }

    // The page moves the keyboard on to the code; the fields tell it when the user moves it.
    readonly property string wantedFocus: page.values.focus ?? ""
    onWantedFocusChanged: if (wantedFocus === "code") codeField.forceActiveFocus(Qt.TabFocusReason)

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 36
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        onMovementStarted: view.forceActiveFocus()

        ColumnLayout {
            id: column
            x: PageColumn.left(view.width) + 18
            y: 18
            width: PageColumn.width(view.width) - 36
            spacing: 14

            QVHero { title: "Lumaro" }
            Text {
                textFormat: Text.PlainText
                text: "邮箱登录"
                font.pixelSize: TextStyle.title2
                font.bold: true
                color: QVStyle.ink
            }
            Text {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: LineBreaks.wrapped("使用邮箱验证码登录 Lumaro。")
                wrapMode: Text.Wrap
                font.pixelSize: TextStyle.subheadline
                color: QVStyle.secondary
            }
            Text {
                textFormat: Text.PlainText
                text: "邮箱地址"
                font.pixelSize: TextStyle.subheadline
                font.bold: true
                color: QVStyle.ink
            }
            QVTextField {
                objectName: "qvLoginEmail"
                Accessible.name: "邮箱地址"
                Layout.fillWidth: true
                placeholderText: "输入邮箱地址"
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                onTextChanged: page.act("setEmail", [text])
                onActiveFocusChanged: if (activeFocus) page.act("focus", ["email"])
                onAccepted: page.act("submitEmail")
            }
            Text {
                textFormat: Text.PlainText
                text: "验证码"
                font.pixelSize: TextStyle.subheadline
                font.bold: true
                color: QVStyle.ink
            }
            RowLayout {
                Layout.fillWidth: true
                QVTextField {
                    id: codeField
                    objectName: "qvLoginCode"
                    Accessible.name: "验证码"
                    Layout.fillWidth: true
                    placeholderText: "输入验证码"
                    inputMethodHints: Qt.ImhDigitsOnly
                    onTextChanged: page.act("setCode", [text])
                    onActiveFocusChanged: if (activeFocus) page.act("focus", ["code"])
                    onAccepted: page.act("login")
                }
                QVButton {
                    objectName: "qvLoginSendCode"
                    prominent: false
                    Layout.fillHeight: true
                    text: page.values.sendTitle ?? ""
                    enabled: page.values.sendEnabled ?? false
                    onClicked: page.act("sendCode")
                }
            }
            // Always there, empty or not, so the layout does not jump.
            Text {
                objectName: "qvLoginMessage"
                Layout.fillWidth: true
                Layout.minimumHeight: font.pixelSize * 1.3
                textFormat: Text.PlainText
                text: LineBreaks.wrapped(page.values.message ?? "")
                wrapMode: Text.Wrap
                font.pixelSize: TextStyle.footnote
                color: QVStyle.secondary
            }
            QVButton {
                objectName: "qvLoginSubmit"
                Layout.fillWidth: true
                Layout.minimumHeight: 36
                text: page.values.loginTitle ?? ""
                font.pixelSize: TextStyle.body
                enabled: page.values.loginEnabled ?? false
                onClicked: page.act("login")
            }
        }
    }
}
