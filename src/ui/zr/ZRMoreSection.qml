import QtQuick
import QtQuick.Layouts
import Tabloom

// The problem-report entry and the application's version.
ColumnLayout {
    id: section
    objectName: "zrMoreSection"
    required property PageModel page
    spacing: 12

    ZRSectionHeader { title: "更多" }
    ZRListGroup {
        Layout.fillWidth: true
        ZRListRow {
            objectName: "zrReportRow"
            title: "日志上报"
            symbol: "square.and.arrow.up"
            showsChevron: true
            Accessible.role: Accessible.Button
            Accessible.name: title
            onTapped: section.page.act("push", ["feedback"])
        }
        ZRDivider {}
        ZRListRow {
            title: "版本"
            symbol: "info.circle"
            Accessible.role: Accessible.StaticText
            Accessible.name: title + " " + (section.page.values.version ?? "")
            // Read, not pressed: no stop for Tab.
            activeFocusOnTab: false
            Text {
                textFormat: Text.PlainText
                text: section.page.values.version ?? ""
                font: ZRTheme.font.bodySmall
                color: ZRTheme.textTertiary
            }
        }
    }
}
