import QtQuick
import Tabloom

// A screen still to be built, named so that a person sees which one it is.
Rectangle {
    id: view
    objectName: "placeholderView"
    property string screen
    color: "#101010"

    PageModel {
        id: page
        name: "PlaceholderPage"
        arguments: ({ "screen": view.screen })
    }

    Text {
        objectName: "placeholderScreen"
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: page.values.screen ?? ""
        font.pixelSize: TextStyle.title
        color: "white"
    }
}
