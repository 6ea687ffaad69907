import QtQuick
import Tabloom

// The support sentence: plain text around one link, which opens only the
// web address the page model let through.
Flow {
    id: line
    property string before
    property string linkText
    property string address
    property string after
    property SkinTheme theme: StandardSkin
    property color textColor: theme.secondaryText
    property color linkColor: theme.accent
    property real fontSize: TextStyle.caption
    // The blanks that open the text after the link stay with the link, so
    // the wrapped line never begins with them.
    readonly property string gapAfterLink: (/^\s*/.exec(after) ?? [""])[0]

    TextMetrics {
        id: gap
        font.pixelSize: line.fontSize
        text: line.gapAfterLink
    }
    Text {
        width: Math.min(implicitWidth, line.width)
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(line.before)
        wrapMode: Text.Wrap
        font.pixelSize: line.fontSize
        color: line.textColor
    }
    Text {
        objectName: "supportLink"
        visible: line.address !== ""
        textFormat: Text.PlainText
        text: line.linkText
        rightPadding: gap.advanceWidth
        font.pixelSize: line.fontSize
        color: line.linkColor
        Accessible.role: Accessible.Link
        Accessible.name: text
        activeFocusOnTab: true
        function accessiblePressAction() { Qt.openUrlExternally(line.address) }
        TapHandler { onTapped: Qt.openUrlExternally(line.address) }
    }
    Text {
        width: Math.min(implicitWidth, line.width)
        textFormat: Text.PlainText
        text: LineBreaks.wrapped(line.after.substring(line.gapAfterLink.length))
        wrapMode: Text.Wrap
        font.pixelSize: line.fontSize
        color: line.textColor
    }
}
