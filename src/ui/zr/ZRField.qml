import QtQuick
import QtQuick.Layouts
import Tabloom

// A text field in the ZR box and outline.
Item {
    id: field
    property alias text: input.text
    property bool invalid: false
    property bool disabled: false
    readonly property alias focused: input.activeFocus
    property alias echoMode: input.echoMode
    property alias inputMethodHints: input.inputMethodHints
    // Shown in the empty field.
    property string prompt
    // The words above the field: what a screen reader calls it (else the prompt).
    property string label
    // For focus moves, the return key and the text's own font settings.
    readonly property alias input: input
    property real letterSpacing: 0

    Layout.fillWidth: true
    implicitHeight: Math.max(50, input.implicitHeight)

    PageModel {
        id: look
        name: "ZRControlLook"
        arguments: ({ "kind": "field" })
    }
    function refresh() { look.act("state", [field.focused, field.invalid, field.disabled]) }
    onFocusedChanged: refresh()
    onInvalidChanged: refresh()
    onDisabledChanged: refresh()
    Component.onCompleted: refresh()

    ZRRoundedFill {
        anchors.fill: parent
        radius: 12
        color: ZRTheme.color(look.values.fill ?? "surface")
        strokeColor: ZRTheme.color(look.values.outline ?? "border")
        strokeWidth: look.values.outlineWidth ?? 1
    }
    Text {
        anchors.fill: input
        verticalAlignment: Text.AlignVCenter
        visible: input.text === "" && !input.inputMethodComposing
        textFormat: Text.PlainText
        text: field.prompt
        font: ZRTheme.font.body
        color: ZRTheme.textTertiary
    }
    TextInput {
        id: input
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        verticalAlignment: TextInput.AlignVCenter
        // A long entry scrolls inside the outline, never over the page.
        clip: true
        activeFocusOnTab: true
        enabled: !field.disabled
        Accessible.role: Accessible.EditableText
        Accessible.name: field.label !== "" ? field.label : field.prompt
        Accessible.description: field.label !== "" ? field.prompt : ""
        font.pixelSize: ZRTheme.font.body.pixelSize
        font.letterSpacing: field.letterSpacing
        color: ZRTheme.color(look.values.foreground ?? "text")
        selectionColor: ZRTheme.accent
        cursorDelegate: Rectangle { width: 2; color: ZRTheme.accent; visible: input.cursorVisible }
        // Out of focus the entry reads from its start, not from wherever the
        // cursor last scrolled it. Back in focus, by Tab or by the page, typing
        // goes on at its end (a click then puts the cursor where it points).
        function showStart() { if (!activeFocus) cursorPosition = 0; }
        onActiveFocusChanged: {
            if (activeFocus)
                cursorPosition = text.length;
            else
                showStart();
        }
        onTextChanged: showStart()
    }
}
