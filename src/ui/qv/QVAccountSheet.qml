import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tabloom

// The account sheet of the QV home page: e-mail, balance, refresh and
// sign-out, with "完成" to close it.
SheetFrame {
    id: sheet
    required property PageModel page

    objectName: "qvAccountSheet"
    title: "我的账号"
    cancelText: ""
    fill: QVStyle.paper
    textColor: QVStyle.ink
    accent: QVStyle.plum
    visible: page.values.account ?? false
    onDone: page.act("closeAccount")
    onClosed: page.act("closeAccount")

    QVFormGroup {
        QVFormRow {
            objectName: "qvEmailRow"
            label: "邮箱"
            value: sheet.page.values.accountName ?? ""
        }
        QVFormRow {
            objectName: "qvBalanceRow"
            label: "算力余额"
            value: sheet.page.values.balance ?? ""
        }
        QVFormRow {
            label: "刷新余额"
            labelColor: QVStyle.plum
            onTapped: sheet.page.act("refreshBalance")
        }
        QVFormRow {
            objectName: "qvSignOut"
            label: "退出登录"
            labelColor: QVStyle.bad
            last: true
            onTapped: sheet.page.act("signOut")
        }
    }
}
